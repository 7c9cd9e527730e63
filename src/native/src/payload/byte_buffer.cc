#include "payload/byte_buffer.h"

#include <cstring>
#include <new>

namespace addon {

void ByteBuffer::Reserve(std::size_t capacity) {
  if (capacity <= capacity_) return;
  std::unique_ptr<char, Free> grown(static_cast<char*>(std::malloc(capacity)));
  if (!grown) throw std::bad_alloc();
  if (size_ > 0) std::memcpy(grown.get(), bytes_.get(), size_);
  bytes_ = std::move(grown);
  capacity_ = capacity;
}

}  // namespace addon
