// Output folders on POSIX are open folder descriptors. Every name below the
// target folder is opened relative to its parent's descriptor with
// O_NOFOLLOW, so a symbolic link planted anywhere below the target is never
// followed, whatever it points at, and no path is ever resolved twice.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string>

#include "platform/file_system.h"
#include "platform/posix/dos_date_time.h"
#include "platform/posix/posix_path.h"

namespace addon::platform {
namespace {

// A name of its own for each temporary file: random, so that a name that
// is taken (by an earlier run cut short, or by someone else) is unlikely to
// come again; the exclusive create settles any collision. Each thread has
// its own generator: extractions run in several workers at once, and the
// engine's state must not be shared between them.
std::string TemporaryName() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t bits = generator();
  std::string name = ".~";
  for (int i = 0; i < 12; ++i, bits >>= 4) name += kDigits[bits & 0xF];
  return name;
}

class PosixTemporaryFile final : public TemporaryFile {
 public:
  PosixTemporaryFile(int folder, int fd, std::string name)
      : folder_(folder), fd_(fd), name_(std::move(name)) {}
  ~PosixTemporaryFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!placed_) unlinkat(folder_, name_.c_str(), 0);
    ::close(folder_);
  }

  void SetTime(std::uint32_t dos_date_time) override {
    std::tm fields;
    if (!DecodeDosDateTime(dos_date_time, fields)) return;
    const std::time_t seconds = std::mktime(&fields);
    if (seconds == static_cast<std::time_t>(-1)) return;
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // access time
    times[1].tv_sec = seconds;
    times[1].tv_nsec = 0;
    futimens(fd_, times);
  }

  bool ReplaceInto(std::string_view name, const ExistingFile& existing) override {
    if (!Drain()) return false;
    if (existing.kind == ExistingFile::Kind::kRegularFile) {
      fchmod(fd_, static_cast<mode_t>(existing.attributes));
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return false;
    placed_ = renameat(folder_, name_.c_str(), folder_, std::string(name).c_str()) == 0;
    return placed_;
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

  int folder_;  // its own descriptor of the folder, closed with the file
  int fd_;
  std::string name_;
  bool placed_ = false;
};

class PosixOutputFolder final : public OutputFolder {
 public:
  explicit PosixOutputFolder(int fd) : fd_(fd) {}
  PosixOutputFolder(const PosixOutputFolder&) = delete;
  PosixOutputFolder& operator=(const PosixOutputFolder&) = delete;
  ~PosixOutputFolder() override { ::close(fd_); }

  std::unique_ptr<OutputFolder> OpenSubfolder(std::string_view name) override {
    const std::string text(name);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(fd_, text.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
      if (mkdirat(fd_, text.c_str(), 0777) != 0 && errno != EEXIST) return nullptr;
      fd = openat(fd_, text.c_str(), kFlags);
    }
    if (fd < 0) return nullptr;  // a link (ELOOP), a file (ENOTDIR), no access
    return std::make_unique<PosixOutputFolder>(fd);
  }

  ExistingFile Inspect(std::string_view name) override {
    const std::string text(name);
    ExistingFile existing;
    struct stat status;
    if (fstatat(fd_, text.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      existing.kind = errno == ENOENT ? ExistingFile::Kind::kMissing : ExistingFile::Kind::kRefused;
      return existing;
    }
    if (!S_ISREG(status.st_mode) || faccessat(fd_, text.c_str(), W_OK, 0) != 0) {
      existing.kind = ExistingFile::Kind::kRefused;
      return existing;
    }
    existing.kind = ExistingFile::Kind::kRegularFile;
    existing.identity.device = static_cast<std::uint64_t>(status.st_dev);
    existing.identity.index = static_cast<std::uint64_t>(status.st_ino);
    // The read, write and execute bits only: a set-user-ID or set-group-ID
    // bit is not handed on to content from a package.
    existing.attributes = static_cast<std::uint32_t>(status.st_mode & 0777);
    return existing;
  }

  std::unique_ptr<TemporaryFile> CreateTemporaryFile() override {
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::string name = TemporaryName();
      const int fd =
          openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return nullptr;
      }
      const int folder = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
      if (folder < 0) {
        ::close(fd);
        unlinkat(fd_, name.c_str(), 0);
        return nullptr;
      }
      return std::make_unique<PosixTemporaryFile>(folder, fd, std::move(name));
    }
    return nullptr;
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<OutputFolder> OpenOutputFolder(const std::string& path) {
  const std::string folder = path.empty() ? std::string(".") : ToPosixPath(path);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixOutputFolder>(fd);
}

}  // namespace addon::platform
