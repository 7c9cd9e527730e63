#include <string>

#include "addon/handlers.h"
#include "addon/key_provider.h"
#include "addon/required_arguments.h"
#include "addon/script_values.h"
#include "archive/extract_archive.h"
#include "common/secret.h"
#include "common/wipe.h"
#include "settings/build_settings.h"

// A failure of the extraction itself reaches the script through the call
// boundary, as a TypeError with its text; the reader has been closed by then.

namespace addon {
namespace {

// The password of `e`, built from the two built-in parts and the provider's
// key for one call and wiped when the call ends. Its full size is reserved
// first, so that no shorter copy is left behind in freed memory.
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

}  // namespace

Napi::Value ExtractWithPassword(const Napi::CallbackInfo& info) {
  RequireArguments(info, 3, {0, 1, 2});
  std::string archive_path = ReadUtf8String(info[0]);
  std::string target_folder = ReadUtf8String(info[1]);
  const WipedString password = ReadSecretUtf8String(info[2]);
  return Napi::Boolean::New(info.Env(),
                            ExtractArchive(archive_path, target_folder, password.str()));
}

Napi::Value ExtractWithProvidedKey(const Napi::CallbackInfo& info) {
  RequireArguments(info, 2, {0, 1});
  std::string archive_path = ReadUtf8String(info[0]);
  std::string target_folder = ReadUtf8String(info[1]);
  // The provider runs before any path is converted or touched; if it throws
  // or returns no string, nothing is extracted.
  const WipedString key = ReadSecretUtf8String(CallKeyProvider(info.Env()));
  const PackagePassword password(key.str());
  return Napi::Boolean::New(info.Env(),
                            ExtractArchive(archive_path, target_folder, password.text()));
}

}  // namespace addon
