// An entry under WinZip's AES encryption (method 99 with the 0x9901 extra
// field), read from the package by position: the unzip library refuses the
// method even for raw reads. Each piece of ciphertext is read from the
// package once, into the caller's buffer, where it is authenticated and then
// decrypted: a second read could meet other bytes than the ones checked
// (a writer that changes the package while it is extracted). The code is
// compared when the last piece is read, and that piece is withheld when it
// differs; so an entry read whole is authenticated before any of its bytes
// is handed out, and a streamed one before its file is complete (its bytes
// so far are in a file nobody sees, which a failure removes). Behind it,
// EntryDataReader reads the decrypted bytes as a plain entry of the inner
// method (stored or deflated) and asks Authenticate for the verdict before
// it reports the data's own failure or end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/archive_entry.h"
#include "archive/package_file.h"
#include "archive/stored_bytes.h"
#include "archive/zip_format.h"

namespace addon {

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

  // Derives the keys and checks the verifier: kWrongPassword, UNZ_ERRNO for
  // a read that fails.
  int Open() override;
  // Decrypted bytes, up to the end of the ciphertext, each piece
  // authenticated as it is read; kAuthenticationFailed, instead of the last
  // piece, when the code differs.
  int Read(unsigned char* buffer, unsigned size) override;
  // The verdict over the whole ciphertext: the pieces not read yet are read
  // for the code alone, never handed out. kAuthenticationFailed, UNZ_ERRNO
  // when the package can't be read to the code, else 0.
  int Authenticate() override;
  int Close() override;

 private:
  struct Decryption;

  // Reads the stored code and compares it: the verdict, kept.
  int CheckCode();
  std::uint64_t CiphertextOffset() const;

  PackageReads& file_;
  std::string password_;
  unsigned strength_ = 0;
  std::uint64_t data_offset_ = 0;  // the salt's offset in the file
  std::uint64_t ciphertext_size_ = 0;
  std::uint64_t position_ = 0;  // the next ciphertext byte Read returns
  std::unique_ptr<Decryption> decryption_;
  bool decided_ = false;  // the code was compared: verdict_ holds the result
  int verdict_ = 0;
};

}  // namespace addon
