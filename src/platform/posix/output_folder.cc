// Output folders on POSIX are open folder descriptors. Every name below the
// target folder is opened relative to its parent's descriptor with
// O_NOFOLLOW, so a symbolic link planted anywhere below the target is never
// followed, whatever it points at, and no path is ever resolved twice.
//
// A file under a name that is new is made under that name at once
// (O_CREAT|O_EXCL, which never opens what stands there, a link included):
// the create, the writes, the time and the close. If its entry fails after
// that, the name is removed again once it is seen to still hold that file.
// A process cut short leaves such a file as it was, shorter than its entry.
//
// Every other file (one that is to replace what stands at its name, or that
// must not show before it is verified) starts nameless in its folder
// (O_TMPFILE) and gets its name with linkat once it is complete, which never
// replaces what stands there, or with a rename when it replaces. Where the
// file system can't make nameless files, or /proc is missing (the link goes
// through /proc/self/fd/N: linking the descriptor itself, AT_EMPTY_PATH,
// needs a capability that ordinary users lack), those files start under a
// temporary name.
#include "platform/posix/output_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "platform/posix/dos_date_time.h"
#include "platform/posix/error_names.h"
#include "platform/posix/positioned_io.h"
#include "platform/posix/posix_path.h"
#include "platform/resources_exhausted.h"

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

bool ProcFdAvailable() {
  static const bool available = access("/proc/self/fd", X_OK) == 0;
  return available;
}

std::string ProcPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// MS-DOS date-times as the C library's mktime reads them, each distinct
// value converted once per extraction: mktime looks the time zone up on
// every call. Files of one extraction are timed from several threads.
class LocalTimes {
 public:
  std::optional<std::time_t> Convert(std::uint32_t dos_date_time) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const auto known = seconds_.find(dos_date_time);
    if (known != seconds_.end()) return known->second;
    std::optional<std::time_t> seconds;
    std::tm fields;
    if (DecodeDosDateTime(dos_date_time, fields)) {
      const std::time_t converted = std::mktime(&fields);
      if (converted != static_cast<std::time_t>(-1)) seconds = converted;
    }
    seconds_.emplace(dos_date_time, seconds);
    return seconds;
  }

 private:
  std::mutex mutex_;
  std::map<std::uint32_t, std::optional<std::time_t>> seconds_;
};

void SetModificationTime(int fd, std::time_t seconds) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;  // access time
  times[1].tv_sec = seconds;
  times[1].tv_nsec = 0;
  futimens(fd, times);
}

std::optional<FileIdentity> IdentityOf(int fd) {
  struct stat status;
  if (fd < 0 || fstat(fd, &status) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(status.st_dev),
                      static_cast<std::uint64_t>(status.st_ino)};
}

// What a folder and the folders below it share within one extraction.
struct FolderShared {
  NewFiles new_files = NewFiles::kNamelessWhereOffered;
  LocalTimes times;
};

class PosixTemporaryFile final : public TemporaryFile {
 public:
  // `name` empty: a nameless file.
  PosixTemporaryFile(int folder, int fd, std::string name, LocalTimes& times)
      : folder_(folder), fd_(fd), name_(std::move(name)), times_(times) {}
  ~PosixTemporaryFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (!placed_ && !name_.empty()) unlinkat(folder_, name_.c_str(), 0);
  }

  void SetTime(std::uint32_t dos_date_time) override {
    const std::optional<std::time_t> seconds = times_.Convert(dos_date_time);
    // Bytes still buffered would set the time anew when they go out.
    if (!seconds || !Drain()) return;
    SetModificationTime(fd_, *seconds);
  }

  Placement PlaceAsNew(std::string_view name) override {
    if (!Drain()) return Fail();
    const std::string text(name);
    if (name_.empty()) {
      if (linkat(AT_FDCWD, ProcPathOf(fd_).c_str(), folder_, text.c_str(), AT_SYMLINK_FOLLOW) !=
          0) {
        if (errno == EEXIST) return Placement::kNameInUse;
        ThrowIfExhausted(errno, "linkat");
        return Fail();
      }
      // A file that fails to close may have lost data on its way to the disk:
      // the name that was just made goes again.
      const int closed = ::close(fd_);
      fd_ = -1;
      if (closed != 0) {
        unlinkat(folder_, text.c_str(), 0);
        return Placement::kFailed;
      }
      placed_ = true;
      return Placement::kPlaced;
    }
    // A named file is looked at and renamed, as a replacement is.
    return Placement::kNameInUse;
  }

  std::optional<FileIdentity> Identity() override { return IdentityOf(fd_); }

  bool ReplaceInto(std::string_view name, const ExistingFile& existing) override {
    if (!Drain()) {
      Fail();
      return false;
    }
    if (existing.kind == ExistingFile::Kind::kRegularFile) {
      fchmod(fd_, static_cast<mode_t>(existing.attributes));
    }
    // A nameless file gets a temporary name first: only a rename replaces.
    if (name_.empty() && !LinkUnderTemporaryName()) {
      Fail();
      return false;
    }
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed != 0) return false;
    placed_ = renameat(folder_, name_.c_str(), folder_, std::string(name).c_str()) == 0;
    return placed_;
  }

 private:
  bool WriteOut(const char* data, std::size_t size) override { return WriteFully(fd_, data, size); }

  bool LinkUnderTemporaryName() {
    const std::string source = ProcPathOf(fd_);
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::string name = TemporaryName();
      if (linkat(AT_FDCWD, source.c_str(), folder_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        name_ = std::move(name);
        return true;
      }
      if (errno != EEXIST) {
        ThrowIfExhausted(errno, "linkat");
        return false;
      }
    }
    return false;
  }

  // Drops the file: closed, and its temporary name, if it has one, removed.
  Placement Fail() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!name_.empty()) unlinkat(folder_, name_.c_str(), 0);
    name_.clear();
    return Placement::kFailed;
  }

  int folder_;  // the folder's descriptor, which outlives the file
  int fd_;
  std::string name_;
  LocalTimes& times_;
  bool placed_ = false;
};

// A file made under its own name (CreateNamedFile). Completing it is
// closing it. Dropped before that, it is removed by name, but only while
// that name still holds this file: someone may have removed or replaced it
// meanwhile, and what stands there then is not this walk's to remove.
class PosixNamedFile final : public TemporaryFile {
 public:
  PosixNamedFile(int folder, int fd, std::string name, LocalTimes& times)
      : folder_(folder), fd_(fd), name_(std::move(name)), times_(times) {}
  ~PosixNamedFile() override {
    if (fd_ >= 0) {
      RemoveIfStillOwn();
      ::close(fd_);
    }
  }

  void SetTime(std::uint32_t dos_date_time) override {
    const std::optional<std::time_t> seconds = times_.Convert(dos_date_time);
    if (!seconds || !Drain()) return;
    SetModificationTime(fd_, *seconds);
  }

  Placement PlaceAsNew(std::string_view /*name*/) override {
    if (!Drain()) return Drop();
    // A file that fails to close (a network file system's late write
    // error) may have lost data on its way to the disk, and goes. Its
    // identity can't be read once the descriptor is gone, and reading it
    // before every close would cost each file a call: the name is removed
    // when it still holds a regular file of one link and of the size
    // written, as the file just made is.
    const int closed = ::close(fd_);
    fd_ = -1;
    if (closed == 0) return Placement::kPlaced;
    struct stat standing;
    if (fstatat(folder_, name_.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(standing.st_mode) && standing.st_nlink == 1 &&
        static_cast<std::uint64_t>(standing.st_size) == written_) {
      unlinkat(folder_, name_.c_str(), 0);
    }
    return Placement::kFailed;
  }

  std::optional<FileIdentity> Identity() override { return IdentityOf(fd_); }

  // Never asked of a file made under its own name: nothing stood there.
  bool ReplaceInto(std::string_view, const ExistingFile&) override {
    Drop();
    return false;
  }

 private:
  bool WriteOut(const char* data, std::size_t size) override {
    return WriteFully(fd_, data, size, &written_);
  }

  Placement Drop() {
    if (fd_ >= 0) {
      RemoveIfStillOwn();
      ::close(fd_);
      fd_ = -1;
    }
    return Placement::kFailed;
  }

  void RemoveIfStillOwn() {
    struct stat own;
    if (fstat(fd_, &own) == 0) RemoveIf(own);
  }

  void RemoveIf(const struct stat& own) {
    struct stat standing;
    if (fstatat(folder_, name_.c_str(), &standing, AT_SYMLINK_NOFOLLOW) == 0 &&
        standing.st_dev == own.st_dev && standing.st_ino == own.st_ino) {
      unlinkat(folder_, name_.c_str(), 0);
    }
  }

  int folder_;  // the folder's descriptor, which outlives the file
  int fd_;
  std::string name_;
  LocalTimes& times_;
  std::uint64_t written_ = 0;
};

class PosixOutputFolder final : public OutputFolder {
 public:
  PosixOutputFolder(int fd, std::shared_ptr<FolderShared> shared)
      : fd_(fd), shared_(std::move(shared)), nameless_(NamelessOffered(shared_->new_files)) {}
  PosixOutputFolder(const PosixOutputFolder&) = delete;
  PosixOutputFolder& operator=(const PosixOutputFolder&) = delete;
  ~PosixOutputFolder() override { ::close(fd_); }

  std::unique_ptr<OutputFolder> OpenSubfolder(std::string_view name) override {
    const std::string text(name);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(fd_, text.c_str(), kFlags);
    if (fd < 0 && errno == ENOENT) {
      if (mkdirat(fd_, text.c_str(), 0777) != 0 && errno != EEXIST) {
        ThrowIfExhausted(errno, "mkdirat");
        return nullptr;
      }
      fd = openat(fd_, text.c_str(), kFlags);
    }
    if (fd < 0) {
      ThrowIfExhausted(errno, "openat");
      return nullptr;  // a link (ELOOP), a file (ENOTDIR), no access
    }
    return std::make_unique<PosixOutputFolder>(fd, shared_);
  }

  std::unique_ptr<OutputFolder> OpenExistingSubfolder(std::string_view name) override {
    const int fd =
        openat(fd_, std::string(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixOutputFolder>(fd, shared_);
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
    if (nameless_.load(std::memory_order_relaxed)) {
      const int fd = openat(fd_, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
      if (fd >= 0)
        return std::make_unique<PosixTemporaryFile>(fd_, fd, std::string(), shared_->times);
      // No nameless files on this file system (EOPNOTSUPP, or EISDIR from a
      // kernel that doesn't know the flag): named ones from now on. Any
      // other failure is the folder's, and a named file would meet it too.
      if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
        ThrowIfExhausted(errno, "openat");
        return nullptr;
      }
      nameless_.store(false, std::memory_order_relaxed);
    }
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::string name = TemporaryName();
      const int fd =
          openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) {
        return std::make_unique<PosixTemporaryFile>(fd_, fd, std::move(name), shared_->times);
      }
      if (errno != EEXIST) {
        ThrowIfExhausted(errno, "openat");
        return nullptr;
      }
    }
    return nullptr;
  }

  NamedFile CreateNamedFile(std::string_view name) override {
    NamedFile made;
    const std::string text(name);
    const int fd =
        openat(fd_, text.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      // errno stays as the create left it.
      made.outcome = errno == EEXIST ? NamedFile::Outcome::kNameInUse : NamedFile::Outcome::kFailed;
      return made;
    }
    made.outcome = NamedFile::Outcome::kMade;
    made.file = std::make_unique<PosixNamedFile>(fd_, fd, text, shared_->times);
    return made;
  }

  bool MakeNewSubfolder(std::string_view name) override {
    return mkdirat(fd_, std::string(name).c_str(), 0777) == 0;
  }

  bool RemoveEmptySubfolder(std::string_view name) override {
    return unlinkat(fd_, std::string(name).c_str(), AT_REMOVEDIR) == 0;
  }

  bool RemoveFileIf(std::string_view name, const FileIdentity& identity) override {
    const std::string text(name);
    struct stat standing;
    if (fstatat(fd_, text.c_str(), &standing, AT_SYMLINK_NOFOLLOW) != 0 ||
        static_cast<std::uint64_t>(standing.st_dev) != identity.device ||
        static_cast<std::uint64_t>(standing.st_ino) != identity.index) {
      return false;
    }
    return unlinkat(fd_, text.c_str(), 0) == 0;
  }

 private:
  static bool NamelessOffered(NewFiles new_files) {
    return new_files == NewFiles::kNamelessWhereOffered && ProcFdAvailable();
  }

  int fd_;
  std::shared_ptr<FolderShared> shared_;
  // Files may be made in one folder from several threads at once.
  std::atomic<bool> nameless_;
};

}  // namespace

std::unique_ptr<OutputFolder> OpenOutputFolder(const std::string& path, NewFiles new_files,
                                               SystemCause* error) {
  const std::string folder = path.empty() ? std::string(".") : ToPosixPath(path);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (error != nullptr) *error = SystemCause{ErrorName(errno), 0, "open", ""};
    return nullptr;
  }
  auto shared = std::make_shared<FolderShared>();
  shared->new_files = new_files;
  return std::make_unique<PosixOutputFolder>(fd, std::move(shared));
}

std::unique_ptr<OutputFolder> OutputFolderOnDescriptor(int folder_fd) {
  auto shared = std::make_shared<FolderShared>();
  shared->new_files = NewFiles::kNamelessWhereOffered;
  return std::make_unique<PosixOutputFolder>(folder_fd, std::move(shared));
}

std::unique_ptr<OutputFolder> OpenOutputFolder(const std::string& path, SystemCause* error) {
  return OpenOutputFolder(path, NewFiles::kNamelessWhereOffered, error);
}

}  // namespace addon::platform
