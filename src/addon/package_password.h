// The password of `e` (and of the promise form extractWithKey), built from
// the two built-in parts and the provider's key for one call and wiped when
// the call ends. Its full size is reserved first, so that no shorter copy is
// left behind in freed memory.
#pragma once

#include <string>

#include "common/secret.h"
#include "common/wipe.h"
#include "settings/build_settings.h"

namespace addon {

class PackagePassword {
 public:
  explicit PackagePassword(const std::string& key) {
    const settings::SecretBuffer first(settings::PackagePasswordPart1);
    const settings::SecretBuffer second(settings::PackagePasswordPart2);
    text_.reserve(first.size() + second.size() + key.size());
    text_.append(first.chars(), first.size());
    text_.append(second.chars(), second.size());
    text_ += key;
  }
  PackagePassword(const PackagePassword&) = delete;
  PackagePassword& operator=(const PackagePassword&) = delete;
  ~PackagePassword() { WipeString(text_); }

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

}  // namespace addon
