#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_system.h"
#include "platform/posix/error_names.h"
#include "platform/posix/positioned_io.h"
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
    return ReadFullyAt(fd_, offset, buffer, size);
  }

 private:
  int fd_;
  std::uint64_t size_;
  FileIdentity identity_;
};

void Report(SystemCause* error, const char* code, const char* syscall) {
  if (error != nullptr) *error = SystemCause{code, 0, syscall, ""};
}

}  // namespace

std::unique_ptr<ReadOnlyFile> OpenReadOnlyFile(const std::string& path, SystemCause* error) {
  // O_NONBLOCK: opening a pipe that nobody writes, or a device, would
  // otherwise wait. A regular file ignores the flag.
  const int fd = ::open(ToPosixPath(path).c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    Report(error, ErrorName(errno), "open");
    return nullptr;
  }
  struct stat status;
  if (fstat(fd, &status) != 0) {
    Report(error, ErrorName(errno), "fstat");
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(status.st_mode)) {
    // A folder opens for reading here; Node's reading of one fails EISDIR.
    Report(error, S_ISDIR(status.st_mode) ? "EISDIR" : "EINVAL", "open");
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixReadOnlyFile>(fd, status);
}

}  // namespace addon::platform
