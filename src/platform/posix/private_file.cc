// Private files for package copies: O_TMPFILE where the system and the file
// system have it (a file that never has a name), else a file made under a
// fresh name with mode 0600 and unlinked before anything is written to it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/file_system.h"
#include "platform/posix/positioned_io.h"
#include "platform/posix/posix_path.h"

namespace addon::platform {
namespace {

class PosixPrivateFile final : public PrivateFile {
 public:
  explicit PosixPrivateFile(int fd) : fd_(fd) {
    struct stat status;
    if (fstat(fd_, &status) == 0) {
      identity_.device = static_cast<std::uint64_t>(status.st_dev);
      identity_.index = static_cast<std::uint64_t>(status.st_ino);
    }
  }
  PosixPrivateFile(const PosixPrivateFile&) = delete;
  PosixPrivateFile& operator=(const PosixPrivateFile&) = delete;
  ~PosixPrivateFile() override { ::close(fd_); }

  std::uint64_t size() const override { return size_; }
  FileIdentity identity() const override { return identity_; }

  bool WriteAt(std::uint64_t offset, const unsigned char* bytes, std::size_t size) override {
    return WriteFullyAt(fd_, offset, bytes, size);
  }

  void SetSize(std::uint64_t size) override { size_ = size; }

  std::int64_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) override {
    if (offset >= size_) return 0;
    if (size > size_ - offset) size = static_cast<std::size_t>(size_ - offset);
    return ReadFullyAt(fd_, offset, buffer, size);
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
  FileIdentity identity_;
};

int OpenNamelessly(const std::string& folder) {
#ifdef O_TMPFILE
  const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  // Only a system or file system without O_TMPFILE goes on to a name.
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
#endif
  std::vector<char> name(folder.begin(), folder.end());
  const char kPattern[] = "/.addon-package-XXXXXX";
  name.insert(name.end(), kPattern, kPattern + sizeof kPattern);
  const int named = mkostemp(name.data(), O_CLOEXEC);
  if (named < 0) return -1;
  if (unlink(name.data()) != 0) {
    ::close(named);
    return -1;
  }
  return named;
}

}  // namespace

std::unique_ptr<PrivateFile> CreatePrivateFile(const std::string& folder) {
  if (folder.empty()) return nullptr;
  const int fd = OpenNamelessly(ToPosixPath(folder));
  if (fd < 0) return nullptr;
  return std::make_unique<PosixPrivateFile>(fd);
}

// The C++ library's rule: TMPDIR (and the other variables it reads), else
// the system's default folder; nothing when that is no folder.
std::string TemporaryFolder() {
  std::error_code failed;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(failed);
  return failed ? std::string() : folder.string();
}

}  // namespace addon::platform
