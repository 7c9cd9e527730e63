// The stream buffer behind an extracted file: it keeps its own large buffer,
// so the writer's small pieces reach the system in large writes, while a
// large piece goes to the system as it is, without a copy; and it remembers
// a failed write so the writer sees the stream go bad.
#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>

namespace addon::platform {

class BufferedOutput : public std::streambuf {
 public:
  BufferedOutput(const BufferedOutput&) = delete;
  BufferedOutput& operator=(const BufferedOutput&) = delete;

 protected:
  BufferedOutput() : buffer_(new char[kBufferSize]) {  // uninitialised: written before read
    setp(buffer_.get(), buffer_.get() + kBufferSize);
  }

  // Hands `size` bytes to the system; false when not all of them got there.
  virtual bool WriteOut(const char* data, std::size_t size) = 0;

  // Writes out what is buffered; false, and the rest dropped, on failure.
  bool Drain() {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.get(), buffer_.get() + kBufferSize);
    if (!failed_ && pending > 0 && !WriteOut(buffer_.get(), pending)) failed_ = true;
    return !failed_;
  }

  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  std::streamsize xsputn(const char* data, std::streamsize count) override {
    const auto size = static_cast<std::size_t>(count);
    if (size < kDirectSize) return std::streambuf::xsputn(data, count);
    if (!Drain() || !WriteOut(data, size)) {
      failed_ = true;
      return 0;
    }
    return count;
  }

  int sync() override { return Drain() ? 0 : -1; }

 private:
  static constexpr std::size_t kBufferSize = 256 * 1024;
  static constexpr std::size_t kDirectSize = kBufferSize / 2;

  std::unique_ptr<char[]> buffer_;
  bool failed_ = false;
};

}  // namespace addon::platform
