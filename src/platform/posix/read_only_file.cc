#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/posix/posix_path.h"

namespace addon::platform {
namespace {

class PosixReadOnlyFile final : public ReadOnlyFile {
 public:
  PosixReadOnlyFile(int fd, const struct stat& status)
      : fd_(fd), size_(static_cast<std::uint64_t>(status.st_size)) {
    identity_.device = static_cast<std::uint64_t>(status.st_dev);
    identity_.index = static_cast<std::uint64_t>(status.st_ino);
  }
  PosixReadOnlyFile(const PosixReadOnlyFile&) = delete;
  PosixReadOnlyFile& operator=(const PosixReadOnlyFile&) = delete;
  ~PosixReadOnlyFile() override { ::close(fd_); }

  std::uint64_t size() const override { return size_; }
  FileIdentity identity() const override { return identity_; }

  std::int64_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) override {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t got = pread(fd_, buffer + done, size - done, static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) return -1;
      if (got == 0) break;
      done += static_cast<std::size_t>(got);
    }
    return static_cast<std::int64_t>(done);
  }

 private:
  int fd_;
  std::uint64_t size_;
  FileIdentity identity_;
};

}  // namespace

std::unique_ptr<ReadOnlyFile> OpenReadOnlyFile(const std::string& path) {
  // O_NONBLOCK: opening a pipe that nobody writes, or a device, would
  // otherwise wait. A regular file ignores the flag.
  const int fd = ::open(ToPosixPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat status;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixReadOnlyFile>(fd, status);
}

}  // namespace addon::platform
