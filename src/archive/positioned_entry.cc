/*
 * Picks the source of an entry's bytes, AES or plain positioned reads, and has data_ decode what
 * it delivers.
 */
#include "archive/positioned_entry.h"

#include <unzip.h>

namespace addon {

int PositionedEntry::Open(const ArchiveEntry& entry, std::uint64_t data_offset,
                          std::string_view password) {
  // Ends the previous entry's read before its source is reused below.
  data_.Abandon();
  if (entry.method == kAesMethod) {
    if (!aes_) aes_ = std::make_unique<AesEntryBytes>(package_);
    ArchiveEntry inner;
    const int prepared = aes_->Prepare(entry, password, inner);
    if (prepared != UNZ_OK) return prepared;
    return data_.Open(*aes_, inner, password);
  }
  bytes_.Start(data_offset);
  return data_.Open(bytes_, entry, password);
}

int PositionedEntry::Bytes::Read(unsigned char* buffer, unsigned size) {
  if (failed_) return UNZ_ERRNO;
  const std::size_t got = package_.ReadAt(position_, buffer, size);
  position_ += got;
  // With 10 bytes left, a read of 64 returns 10 and the next UNZ_ERRNO.
  if (got < size) {
    failed_ = true;
    if (got == 0) return UNZ_ERRNO;
  }
  return static_cast<int>(got);
}

}  // namespace addon
