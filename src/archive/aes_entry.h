// An entry under WinZip's AES encryption (method 99 with the 0x9901 extra
// field), read from the package by position: the unzip library refuses the
// method even for raw reads. Before a single byte is decrypted, the whole
// ciphertext is authenticated, so data that was altered, or decrypted under
// a password that only passed the verifier by chance, never reaches anyone.
// Behind it, EntryDataReader reads the decrypted bytes as a plain entry of
// the inner method (stored or deflated).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/archive_entry.h"
#include "archive/entry_data_reader.h"
#include "archive/package_file.h"

namespace addon {

inline constexpr std::uint16_t kAesMethod = 99;

// Result codes of the module's own for AES entries, apart from the unzip
// library's (-100 to -106) and zlib's (-1 to -6). Each fails the entry like
// any failure to open it.
namespace aes_result {
inline constexpr int kWrongPassword = -201;         // the password verifier differs
inline constexpr int kAuthenticationFailed = -202;  // the authentication code differs
inline constexpr int kTruncated = -203;             // no room for salt, verifier and code
inline constexpr int kUnknownStrength = -204;       // strength other than 1, 2 or 3
inline constexpr int kUnknownVersion = -205;        // vendor version other than 1 and 2
inline constexpr int kNoPassword = -206;            // an empty password
}  // namespace aes_result

class AesEntryBytes final : public StoredBytes {
 public:
  explicit AesEntryBytes(PackageReads& file);
  AesEntryBytes(const AesEntryBytes&) = delete;
  AesEntryBytes& operator=(const AesEntryBytes&) = delete;
  ~AesEntryBytes();

  // Reads `entry`'s local header and AES extra field. UNZ_OK and `inner` set
  // to the entry as its decrypted bytes show it (the inner method, the
  // ciphertext's size, not encrypted, a CRC-32 for version 1 only);
  // UNZ_BADZIPFILE for a method-99 entry without the AES field or with an
  // unreadable local header, as for any method that can't be read; else one
  // of the codes above. The password is taken up to its first zero byte.
  int Prepare(const ArchiveEntry& entry, std::string_view password, ArchiveEntry& inner);

  // Derives the keys, checks the verifier and authenticates the ciphertext:
  // kWrongPassword, kAuthenticationFailed, UNZ_ERRNO for a read that fails.
  int Open() override;
  // Decrypted bytes, up to the end of the ciphertext.
  int Read(unsigned char* buffer, unsigned size) override;
  int Close() override;

 private:
  struct Decryption;

  PackageReads& file_;
  std::string password_;
  unsigned strength_ = 0;
  std::uint64_t data_offset_ = 0;  // the salt's offset in the file
  std::uint64_t ciphertext_size_ = 0;
  std::uint64_t position_ = 0;  // the next ciphertext byte Read returns
  std::unique_ptr<Decryption> decryption_;
};

}  // namespace addon
