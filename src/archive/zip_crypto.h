// Traditional PKWARE encryption ("ZipCrypto"): a stream cipher whose three
// keys are stirred by each plain byte. It is weak and serves to obscure a
// package's contents, not to protect them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/wipe.h"

namespace addon {

class ZipCryptoKeys {
 public:
  // Keys the cipher with the password's bytes up to its first zero, as the
  // zip tools that write these packages do.
  explicit ZipCryptoKeys(std::string_view password);
  // The keys stand for the password: they are wiped when they end.
  ~ZipCryptoKeys() { WipeBytes(keys_, sizeof keys_); }

  void Decrypt(unsigned char* data, std::size_t length);

 private:
  void Update(unsigned char plain);

  std::uint32_t keys_[3];
};

// Bytes of the encryption header in front of every encrypted entry's data.
inline constexpr std::size_t kZipCryptoHeaderSize = 12;

}  // namespace addon
