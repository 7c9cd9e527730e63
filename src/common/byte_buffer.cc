#include "common/byte_buffer.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace addon {

namespace {

#if defined(__linux__)
// What a large buffer costs beyond the bytes written into it is the first
// touch of each page: whenever the process's other allocations have moved
// the heap's top or the heap has given memory back, the block comes in fresh
// pages, and each 4 KiB page faults on its own (about 5 ms for 8 MiB of
// inflated text here), while a 2 MiB page faults once (about 0.1 ms). So the
// whole 2 MiB pages inside a large block are advised to be huge ones, where
// the system grants them on request. The block stays the heap's: what it
// reuses stays warm, for this buffer and for whoever gets the memory next,
// and the advice never changes what the memory holds.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

void AdviseHugePages(char* block, std::size_t size) {
  if (size < 2 * kHugePage) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t first = (start + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t last = (start + size) / kHugePage * kHugePage;
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}
#endif

}  // namespace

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
#if defined(__linux__)
  AdviseHugePages(grown, capacity);
#endif
  return true;
}

void ByteBuffer::Reserve(std::size_t capacity) {
  if (!TryReserve(capacity)) throw std::bad_alloc();
}

}  // namespace addon
