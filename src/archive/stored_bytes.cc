/*
 * Reads onward from position_, which advances by the bytes got: 40 read at 100 leave it at 140.
 */
#include "archive/stored_bytes.h"

#include <unzip.h>

namespace addon {

int PositionedBytes::Read(unsigned char* buffer, unsigned size) {
  if (failed_) return UNZ_ERRNO;
  const std::size_t got = package_.ReadAt(position_, buffer, size);
  position_ += got;
  if (got < size) {
    failed_ = true;
    if (got == 0) return UNZ_ERRNO;
  }
  return static_cast<int>(got);
}

}  // namespace addon
