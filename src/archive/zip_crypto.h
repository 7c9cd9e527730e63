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

// The last byte of the decrypted header under the right password: the high
// byte of the entry's DOS time when its sizes and CRC-32 follow its data
// (general-purpose bit 3), else the high byte of its CRC-32. A wrong
// password gives another byte 255 times in 256.
inline unsigned char ZipCryptoCheckByte(std::uint16_t flags, std::uint32_t crc,
                                        std::uint32_t dos_date_time) {
  return static_cast<unsigned char>((flags & 8u) != 0 ? (dos_date_time >> 8) & 0xFF : crc >> 24);
}

// The module's own result for an encrypted entry whose header's check byte
// is not the one the password should give (apart from the unzip library's
// -100 to -106, zlib's -1 to -6 and the AES results from -201).
inline constexpr int kZipCryptoWrongPassword = -207;

}  // namespace addon
