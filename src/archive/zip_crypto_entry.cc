#include "archive/zip_crypto_entry.h"

#include <unzip.h>

#include <algorithm>
#include <array>

namespace addon {

ArchiveEntry DecryptedEntry(const ArchiveEntry& entry) {
  ArchiveEntry decrypted = entry;
  decrypted.flags = static_cast<std::uint16_t>(entry.flags & ~1u);
  decrypted.compressed_size =
      entry.compressed_size - std::min<std::uint64_t>(entry.compressed_size, kZipCryptoHeaderSize);
  return decrypted;
}

void ZipCryptoEntryBytes::Start(StoredBytes& stored, const ArchiveEntry& entry,
                                std::string_view password, bool check_password_byte) {
  stored_ = &stored;
  header_bytes_ = std::min<std::uint64_t>(entry.compressed_size, kZipCryptoHeaderSize);
  check_byte_ = ZipCryptoCheckByte(entry.flags, entry.crc, entry.dos_date_time);
  check_password_byte_ = check_password_byte;
  keys_.emplace(password);
}

int ZipCryptoEntryBytes::Open() {
  const int opened = stored_->Open();
  if (opened != UNZ_OK) {
    keys_.reset();
    return opened;
  }
  // A header that can't be read whole fails the opening, whatever the
  // reason; the pieces it comes in are read to the end of it.
  std::array<unsigned char, kZipCryptoHeaderSize> header;
  unsigned total = 0;
  while (total < header_bytes_) {
    const int got =
        stored_->Read(header.data() + total, static_cast<unsigned>(header_bytes_) - total);
    if (got <= 0) break;
    total += static_cast<unsigned>(got);
  }
  int result = UNZ_OK;
  if (total != header.size()) {
    result = UNZ_INTERNALERROR;
  } else {
    keys_->Decrypt(header.data(), header.size());
    if (check_password_byte_ && header.back() != check_byte_) result = kZipCryptoWrongPassword;
  }
  if (result != UNZ_OK) Close();
  return result;
}

int ZipCryptoEntryBytes::Read(unsigned char* buffer, unsigned size) {
  if (!keys_) return UNZ_PARAMERROR;  // not open: nothing is handed out undecrypted
  const int got = stored_->Read(buffer, size);
  if (got > 0) keys_->Decrypt(buffer, static_cast<std::size_t>(got));
  return got;
}

int ZipCryptoEntryBytes::Close() {
  keys_.reset();
  return stored_->Close();
}

}  // namespace addon
