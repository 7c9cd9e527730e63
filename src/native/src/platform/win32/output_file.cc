// Output files are opened through the C runtime with sharing allowed
// (_fsopen with _SH_DENYNO), so other processes may read and write a file
// while it is written. The stream keeps its own large buffer; the C runtime's
// is turned off so the data is copied once.
#include <share.h>

#include <cstdio>
#include <memory>

#include "platform/file_system.h"

namespace addon::platform {
namespace {

class SharedOutputFile final : public std::streambuf {
 public:
  explicit SharedOutputFile(std::FILE* file) : file_(file), buffer_(new char[kBufferSize]) {
    std::setvbuf(file_, nullptr, _IONBF, 0);
    setp(buffer_.get(), buffer_.get() + kBufferSize);
  }
  SharedOutputFile(const SharedOutputFile&) = delete;
  SharedOutputFile& operator=(const SharedOutputFile&) = delete;
  ~SharedOutputFile() override {
    Drain();  // the writer flushes and checks; this only covers a way out by exception
    std::fclose(file_);
  }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }

  int sync() override { return Drain() ? 0 : -1; }

 private:
  static constexpr std::size_t kBufferSize = 256 * 1024;

  // Writes out what is buffered; false, and the rest dropped, on failure.
  bool Drain() {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    setp(buffer_.get(), buffer_.get() + kBufferSize);
    if (failed_) return false;
    if (pending > 0 && std::fwrite(buffer_.get(), 1, pending, file_) != pending) failed_ = true;
    return !failed_;
  }

  std::FILE* file_;
  std::unique_ptr<char[]> buffer_;  // left uninitialised: it is written before it is read
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<std::streambuf> OpenSharedOutputFile(const std::string& path) {
  std::FILE* file = _fsopen(path.c_str(), "wb", _SH_DENYNO);
  if (file == nullptr) return nullptr;
  return std::make_unique<SharedOutputFile>(file);
}

}  // namespace addon::platform
