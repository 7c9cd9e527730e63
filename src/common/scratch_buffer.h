// Memory for the length of one call: inside the object up to kInline bytes
// (on the caller's stack: nothing allocated), on the heap beyond that. The
// memory is not cleared. An owner that puts a secret there marks the bytes
// to wipe, and they are wiped when the buffer ends, on every way out.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>

#include "common/wipe.h"

namespace addon {

template <std::size_t kInline>
class ScratchBuffer {
 public:
  // Throws std::bad_alloc when a capacity past kInline cannot be allocated.
  explicit ScratchBuffer(std::size_t capacity) { Renew(capacity); }
  ScratchBuffer(const ScratchBuffer&) = delete;
  ScratchBuffer& operator=(const ScratchBuffer&) = delete;
  ~ScratchBuffer() {
    if (wipe_count_ > 0) WipeBytes(data_, wipe_count_);
  }

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }

  // Makes room for `capacity` bytes in place of what the buffer held, which
  // is not kept (the bytes marked to wipe are wiped first). Throws
  // std::bad_alloc as the constructor does; the buffer is empty then.
  void Renew(std::size_t capacity) {
    if (wipe_count_ > 0) WipeBytes(data_, wipe_count_);
    wipe_count_ = 0;
    heap_.reset();
    data_ = inline_;
    capacity_ = 0;
    if (capacity > kInline) {
      heap_.reset(static_cast<char*>(std::malloc(capacity)));
      if (!heap_) throw std::bad_alloc();
      data_ = heap_.get();
    }
    capacity_ = capacity;
  }

  // Gives up the heap memory (from std::malloc) to the caller, who frees it,
  // with nothing wiped; the buffer is empty then. Null when the bytes are
  // held inside the object.
  char* Release() {
    char* const released = heap_.release();
    wipe_count_ = 0;
    data_ = inline_;
    capacity_ = 0;
    return released;
  }

  // The first `count` bytes (at most the capacity) are wiped when the
  // buffer ends.
  void WipeOnEnd(std::size_t count) { wipe_count_ = count; }

 private:
  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };

  char inline_[kInline];
  std::unique_ptr<char, Free> heap_;
  char* data_ = inline_;
  std::size_t capacity_ = 0;
  std::size_t wipe_count_ = 0;
};

}  // namespace addon
