#include "archive/entry_source.h"

#include <unzip.h>

#include "archive/zip_format.h"

namespace addon {

EntryEncryption EncryptionOf(const ArchiveEntry& entry) {
  if (entry.method == kAesMethod) return EntryEncryption::kWinZipAes;
  return entry.encrypted() ? EntryEncryption::kZipCrypto : EntryEncryption::kNone;
}

bool IsAuthenticated(const ArchiveEntry& entry) {
  return EncryptionOf(entry) == EntryEncryption::kWinZipAes;
}

bool ReadsAtDataOffset(const ArchiveEntry& entry) {
  return EncryptionOf(entry) != EntryEncryption::kWinZipAes && IsReadableMethod(entry.method);
}

SelectedBytes EntrySource::Select(const ArchiveEntry& entry, ReadingMode mode,
                                  std::uint64_t data_offset, std::string_view password) {
  StoredBytes* plain = current_entry_;
  if (mode != ReadingMode::kCurrentEntry) {
    positioned_.Start(data_offset);
    plain = &positioned_;
  }
  if (plain == nullptr) return {nullptr, &entry, UNZ_PARAMERROR};  // no current entry to read
  switch (EncryptionOf(entry)) {
    case EntryEncryption::kWinZipAes: {
      // Read by position from its local header on: the unzip library
      // refuses the method even raw, so the entry it has current is left
      // alone. The pipeline never takes one: its code covers the whole
      // entry, which one thread reads.
      if (mode == ReadingMode::kPiped) return {nullptr, &entry, UNZ_PARAMERROR};
      if (!aes_) aes_ = std::make_unique<AesEntryBytes>(package_);
      const int prepared = aes_->Prepare(entry, password, inner_);
      if (prepared != UNZ_OK) return {nullptr, &entry, prepared};
      return {aes_.get(), &inner_, UNZ_OK};
    }
    case EntryEncryption::kZipCrypto:
      if (mode == ReadingMode::kPiped) {
        zip_crypto_.Start(*plain, entry, password, check_password_byte_);
        inner_ = DecryptedEntry(entry);
        return {&zip_crypto_, &inner_, UNZ_OK};
      }
      // EntryDataReader decrypts it, and sizes its reads by the entry's
      // stored size as declared, header included.
      return {plain, &entry, UNZ_OK};
    case EntryEncryption::kNone:
      break;
  }
  return {plain, &entry, UNZ_OK};
}

int EntrySource::Open(EntryDataReader& reader, const ArchiveEntry& entry, ReadingMode mode,
                      std::uint64_t data_offset, std::string_view password) {
  // The reader may still read the bytes that Select prepares anew.
  reader.Abandon();
  const SelectedBytes selected = Select(entry, mode, data_offset, password);
  if (selected.bytes == nullptr) return selected.code;
  return reader.Open(*selected.bytes, *selected.entry, password);
}

}  // namespace addon
