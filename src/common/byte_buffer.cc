#include "common/byte_buffer.h"

#include <new>

namespace addon {

bool ByteBuffer::TryReserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
  // realloc keeps the bytes held. Where it can, it grows the block in place
  // or moves its pages (a large block of glibc's is remapped), so neither
  // the bytes held nor a fresh block are touched; only where it can't does
  // it copy.
  char* grown = static_cast<char*>(std::realloc(bytes_.get(), capacity));
  if (grown == nullptr) return false;  // the old block is still ours
  bytes_.release();
  bytes_.reset(grown);
  capacity_ = capacity;
  return true;
}

void ByteBuffer::Reserve(std::size_t capacity) {
  if (!TryReserve(capacity)) throw std::bad_alloc();
}

}  // namespace addon
