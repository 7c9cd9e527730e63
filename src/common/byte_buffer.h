// A growable byte buffer that hands out its spare room for writing, so that
// a producer (inflate) writes straight into it, and that never clears the
// room it adds: memory that nobody writes is never touched.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string_view>

namespace addon {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ByteBuffer(ByteBuffer&&) noexcept = default;
  ByteBuffer& operator=(ByteBuffer&&) noexcept = default;

  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  std::string_view view() const { return {bytes_.get(), size_}; }
  char* data() { return bytes_.get(); }

  // Makes the capacity at least `capacity` bytes. The bytes held stay; the
  // room added is not cleared. Throws std::bad_alloc when memory runs out.
  void Reserve(std::size_t capacity);
  // The same, but answers false when memory runs out, leaving the buffer as
  // it was.
  bool TryReserve(std::size_t capacity);

  // The capacity() - size() bytes past the bytes held, to be written and
  // then taken in with Commit.
  unsigned char* spare() { return reinterpret_cast<unsigned char*>(bytes_.get()) + size_; }
  // Takes the first `count` spare bytes into the buffer; count must not
  // exceed capacity() - size().
  void Commit(std::size_t count) { size_ += count; }

  // Gives up the memory (from std::malloc, null for an empty buffer) to the
  // caller, who frees it; the buffer is empty then.
  char* Release() {
    size_ = 0;
    capacity_ = 0;
    return bytes_.release();
  }

 private:
  struct Free {
    void operator()(char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<char, Free> bytes_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace addon
