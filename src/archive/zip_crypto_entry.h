// An entry under the traditional PKWARE encryption (ZipCrypto), over the
// source of its stored bytes: opening reads the 12-byte encryption header
// and, when asked, tests its check byte; every read after it is decrypted
// where it lands. Both the one-thread reader (EntryDataReader, which keeps
// the entry's declared sizes for its own choices) and a pipeline's reading
// stage (whose reader sees the entry as DecryptedEntry shows it) take an
// encrypted entry's bytes through this.
#pragma once

#include <optional>
#include <string_view>

#include "archive/archive_entry.h"
#include "archive/stored_bytes.h"
#include "archive/zip_crypto.h"

namespace addon {

// `entry` as its bytes show it once decrypted: not encrypted, and its stored
// size without the header (none left of a size too small for one).
ArchiveEntry DecryptedEntry(const ArchiveEntry& entry);

class ZipCryptoEntryBytes final : public StoredBytes {
 public:
  ZipCryptoEntryBytes() = default;
  ZipCryptoEntryBytes(const ZipCryptoEntryBytes&) = delete;
  ZipCryptoEntryBytes& operator=(const ZipCryptoEntryBytes&) = delete;

  // Reads `entry`'s bytes from `stored` under `password` at the next Open;
  // with `check_password_byte`, a header whose check byte is not the
  // password's fails the opening.
  void Start(StoredBytes& stored, const ArchiveEntry& entry, std::string_view password,
             bool check_password_byte);

  // Opens `stored` and reads the header: UNZ_INTERNALERROR when it can't
  // be read whole (the entry stores fewer bytes, or the read fails or comes
  // short), kZipCryptoWrongPassword for a check byte that differs; `stored`
  // is closed again on either.
  int Open() override;
  int Read(unsigned char* buffer, unsigned size) override;
  int Authenticate() override { return stored_->Authenticate(); }
  // Closes `stored`; the keys are wiped.
  int Close() override;

 private:
  StoredBytes* stored_ = nullptr;
  std::uint64_t header_bytes_ = 0;  // of the header, the entry stores at most this many
  unsigned char check_byte_ = 0;
  bool check_password_byte_ = false;
  std::optional<ZipCryptoKeys> keys_;
};

}  // namespace addon
