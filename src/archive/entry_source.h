// Where an entry's data is read from, decided in one place: for each entry
// and each way of reading it, the source of its stored bytes (the package
// reader's current entry, positioned reads from where its data begins, a
// WinZip AES reader, ZipCrypto over one of those) and the entry as those
// bytes show it. Every reader of entries opens them through here; an
// encryption method is one more StoredBytes (aes_entry.h) and one more case
// of EntryEncryption.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "archive/aes_entry.h"
#include "archive/archive_entry.h"
#include "archive/entry_data_reader.h"
#include "archive/package_file.h"
#include "archive/stored_bytes.h"
#include "archive/zip_crypto_entry.h"

namespace addon {

enum class EntryEncryption {
  kNone,
  kZipCrypto,  // general-purpose bit 0, any method other than WinZip AES
  kWinZipAes,  // method 99
};

EntryEncryption EncryptionOf(const ArchiveEntry& entry);

// Whether the entry's data carries a code over all of it (WinZip AES): its
// file takes its name only once the data has been read and checked. A CRC-32
// authenticates nothing, so other entries' files may show while written.
bool IsAuthenticated(const ArchiveEntry& entry);

// Whether a reader by position needs the offset where the entry's data
// begins, found by the package reader after it checked the local header
// (Unzipper::LocateEntryData): an entry of a method that opens, plain or
// under ZipCrypto. A WinZip AES entry's reader finds its data itself; an
// entry of any other method fails to open before its bytes are looked at.
bool ReadsAtDataOffset(const ArchiveEntry& entry);

enum class ReadingMode {
  // The package reader's current entry, which the unzip library opens raw
  // (checking its local header).
  kCurrentEntry,
  // From the data offset found before (ReadsAtDataOffset), by the package's
  // positioned reads: a reader of its own on any thread.
  kByPosition,
  // As kByPosition, for a pipeline's reading stage, which hands the bytes
  // on to a reader on another thread: they come decrypted from here, and
  // the entry they show is a plain one. Only for ReadsAtDataOffset's
  // entries.
  kPiped,
};

// The source picked for one entry: `bytes`, not opened yet, to be read as
// `entry` (EntryDataReader::Open); or no bytes and `code`, why the entry
// does not open.
struct SelectedBytes {
  StoredBytes* bytes = nullptr;
  const ArchiveEntry* entry = nullptr;
  int code = 0;
};

class EntrySource {
 public:
  // `package` is read by position (kByPosition, kPiped, WinZip AES);
  // `current_entry` is the package reader's current entry, raw
  // (kCurrentEntry only). Both outlive the source.
  explicit EntrySource(PackageReads& package, StoredBytes* current_entry = nullptr)
      : package_(package), current_entry_(current_entry), positioned_(package) {}
  EntrySource(const EntrySource&) = delete;
  EntrySource& operator=(const EntrySource&) = delete;

  // Whether a ZipCrypto header read in kPiped mode has its check byte
  // tested (EntryDataReader::CheckPasswordByte tests its own).
  void CheckPasswordByte(bool check) { check_password_byte_ = check; }

  // The source of `entry`'s stored bytes in `mode` (`data_offset` for the
  // positioned modes). The bytes and the entry stay valid until the next
  // call, which must come after the reader of the last ones closed them.
  // ZipCrypto is left to EntryDataReader, which decrypts an entry marked
  // encrypted, except in kPiped mode; a WinZip AES entry's result codes are
  // AesEntryBytes::Prepare's.
  SelectedBytes Select(const ArchiveEntry& entry, ReadingMode mode, std::uint64_t data_offset,
                       std::string_view password);

  // Opens `entry`'s data in `reader` (kCurrentEntry, kByPosition), closing
  // what the reader had open first: 0, or the code of Select or of
  // EntryDataReader::Open.
  int Open(EntryDataReader& reader, const ArchiveEntry& entry, ReadingMode mode,
           std::uint64_t data_offset, std::string_view password);

  // Drops the WinZip AES reader, and its copy of the password with it.
  void Release() { aes_.reset(); }

 private:
  PackageReads& package_;
  StoredBytes* current_entry_;
  PositionedBytes positioned_;
  ZipCryptoEntryBytes zip_crypto_;
  std::unique_ptr<AesEntryBytes> aes_;  // made for the first WinZip AES entry
  ArchiveEntry inner_;                  // an entry as its decrypted bytes show it
  bool check_password_byte_ = false;
};

}  // namespace addon
