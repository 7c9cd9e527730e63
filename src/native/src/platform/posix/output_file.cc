// POSIX files carry no sharing modes: any file opened here can be read and
// written by other processes meanwhile. The stream keeps its own buffer, so
// the writer's small pieces reach the system in large writes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/posix/posix_path.h"

namespace addon::platform {
namespace {

class SharedOutputFile final : public std::streambuf {
 public:
  explicit SharedOutputFile(int fd) : fd_(fd), buffer_(new char[kBufferSize]) {
    setp(buffer_.get(), buffer_.get() + kBufferSize);
  }
  SharedOutputFile(const SharedOutputFile&) = delete;
  SharedOutputFile& operator=(const SharedOutputFile&) = delete;
  ~SharedOutputFile() override {
    Drain();  // the writer flushes and checks; this only covers a way out by exception
    ::close(fd_);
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
    const char* next = pbase();
    const char* const end = pptr();
    setp(buffer_.get(), buffer_.get() + kBufferSize);
    if (failed_) return false;
    while (next < end) {
      const ssize_t written = ::write(fd_, next, static_cast<std::size_t>(end - next));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        failed_ = true;
        return false;
      }
      next += written;
    }
    return true;
  }

  int fd_;
  std::unique_ptr<char[]> buffer_;  // left uninitialised: it is written before it is read
  bool failed_ = false;
};

}  // namespace

std::unique_ptr<std::streambuf> OpenSharedOutputFile(const std::string& path) {
  const int fd = ::open(ToPosixPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<SharedOutputFile>(fd);
}

}  // namespace addon::platform
