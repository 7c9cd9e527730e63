// POSIX files carry no sharing modes: any file opened here can be read and
// written by other processes meanwhile.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/buffered_output.h"
#include "platform/file_system.h"
#include "platform/posix/posix_path.h"

namespace addon::platform {
namespace {

class SharedOutputFile final : public BufferedOutput {
 public:
  explicit SharedOutputFile(int fd) : fd_(fd) {}
  ~SharedOutputFile() override {
    Drain();
    ::close(fd_);
  }

 private:
  bool WriteOut(const char* data, std::size_t size) override {
    while (size > 0) {
      const ssize_t written = ::write(fd_, data, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      data += written;
      size -= static_cast<std::size_t>(written);
    }
    return true;
  }

  int fd_;
};

}  // namespace

std::unique_ptr<std::streambuf> OpenSharedOutputFile(const std::string& path) {
  const int fd = ::open(ToPosixPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<SharedOutputFile>(fd);
}

}  // namespace addon::platform
