#include "common/byte_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace addon {

namespace {

#if defined(__linux__)
// From this size on a buffer gets a mapping of its own, asked to be backed by
// huge pages (where the system has them on request). What a large buffer
// costs is the first touch of each page: the heap hands out fresh pages
// whenever the process's other allocations have moved its top or given its
// memory back, and each 4 KiB page then faults on its own, about 5 ms for
// 8 MiB of inflated text, while a 2 MiB page faults once, about 0.1 ms.
// The mapping is sized in whole huge pages, so the room past the capacity
// asked for is used too.
constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kMappedFrom = kHugePage;

std::size_t RoundToHugePages(std::size_t size) {
  return size > static_cast<std::size_t>(-1) - kHugePage
             ? size
             : (size + kHugePage - 1) / kHugePage * kHugePage;
}
#endif

}  // namespace

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : bytes_(std::exchange(other.bytes_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, false)) {}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    bytes_ = std::exchange(other.bytes_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, false);
  }
  return *this;
}

ByteBuffer::~ByteBuffer() { Release(); }

void ByteBuffer::Release() noexcept {
#if defined(__linux__)
  if (mapped_) {
    munmap(bytes_, capacity_);
    bytes_ = nullptr;
    return;
  }
#endif
  std::free(bytes_);
  bytes_ = nullptr;
}

bool ByteBuffer::TryReserve(std::size_t capacity) {
  if (capacity <= capacity_) return true;
#if defined(__linux__)
  if (capacity >= kMappedFrom) {
    const std::size_t length = RoundToHugePages(capacity);
    if (mapped_) {
      // Moves the pages, not the bytes; the advice moves with them.
      void* grown = mremap(bytes_, capacity_, length, MREMAP_MAYMOVE);
      if (grown == MAP_FAILED) return false;  // the old mapping is still ours
      bytes_ = static_cast<char*>(grown);
      capacity_ = length;
      return true;
    }
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return false;
    // Only advice: without huge pages the mapping works with small ones.
    madvise(block, length, MADV_HUGEPAGE);
    if (size_ > 0) std::memcpy(block, bytes_, size_);
    std::free(bytes_);
    bytes_ = static_cast<char*>(block);
    capacity_ = length;
    mapped_ = true;
    return true;
  }
#endif
  // realloc keeps the bytes held. Where it can, it grows the block in place
  // or moves its pages (a large block of glibc's is remapped), so neither
  // the bytes held nor a fresh block are touched; only where it can't does
  // it copy.
  char* grown = static_cast<char*>(std::realloc(bytes_, capacity));
  if (grown == nullptr) return false;  // the old block is still ours
  bytes_ = grown;
  capacity_ = capacity;
  return true;
}

void ByteBuffer::Reserve(std::size_t capacity) {
  if (!TryReserve(capacity)) throw std::bad_alloc();
}

}  // namespace addon
