// Staging folders on POSIX. The parent folder is held open and every name
// is used relative to it. The staging folder is made with mode 0700 and
// locked (flock on its descriptor) before anything is written into it; it
// gets its final mode just before it takes the target's name.
//
// Moving into place is renameat2 with RENAME_NOREPLACE, which never
// replaces anything. Where the file system lacks it (EINVAL), the target's
// name is claimed first with mkdirat, which fails on anything standing
// there, and the staging folder is renamed over the empty folder just made:
// rename replaces an empty folder only, so whatever someone else put there
// meanwhile makes the rename fail instead of being replaced.
//
// Replacing is renameat2 with RENAME_EXCHANGE: the two folders swap names
// in one step, and the old tree, now under the staging folder's name, is
// removed. Where the file system lacks it, the old folder is renamed aside
// (under a staging name of its own, so a crash leaves it to be cleaned up)
// and the new one in, and on a failure between the two the old one is put
// back.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/posix/staging_folder.h"

#include "platform/posix/output_folder.h"
#include "platform/posix/posix_path.h"
#include "platform/posix/tree_removal.h"
#include "platform/resources_exhausted.h"

namespace addon::platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// Eight random hex digits; each thread has its own generator.
std::string RandomPart() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char kDigits[] = "0123456789abcdef";
  std::uint64_t bits = generator();
  std::string part;
  for (std::size_t i = 0; i < kStagingRandomDigits; ++i, bits >>= 4) part += kDigits[bits & 0xF];
  return part;
}

// The permission bits a folder made now gets: 0777 less the process's
// umask, read without changing it (umask(2) can only be read by setting it,
// which would race with the host's other threads).
mode_t NewFolderMode() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0) {
      try {
        return static_cast<mode_t>(0777 & ~std::stoul(line.substr(6), nullptr, 8));
      } catch (...) {
        break;
      }
    }
  }
  return 0755;
}

bool SameFileAt(int parent_fd, const std::string& name, int fd) {
  struct stat named;
  struct stat held;
  return fstatat(parent_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
         fstat(fd, &held) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
}

int OpenFolderAt(int parent_fd, const std::string& name) {
  return openat(parent_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The parent's descriptor, shared by the parent and its staging folders.
struct Parent {
  Parent(int folder_fd, std::string name, RenameFlags rename_flags)
      : fd(folder_fd), target_name(std::move(name)), flags(rename_flags) {}

  Descriptor fd;
  std::string target_name;
  RenameFlags flags;

  std::string StagingPrefix() const { return "." + target_name + kStagingMarker; }
};

enum class RenameResult { kDone, kNameInUse, kUnsupported, kFailed };

RenameResult RenameAt(int parent_fd, const std::string& from, const std::string& to,
                      unsigned flags) {
  if (renameat2(parent_fd, from.c_str(), parent_fd, to.c_str(), flags) == 0) {
    return RenameResult::kDone;
  }
  if (errno == EEXIST || errno == ENOTEMPTY) return RenameResult::kNameInUse;
  if (errno == EINVAL || errno == ENOSYS) return RenameResult::kUnsupported;
  return RenameResult::kFailed;
}

// Renames `from` to `to` in the parent, never over anything that stands at
// `to` (see the top of the file for the fallback).
RenameResult RenameNoReplace(const Parent& parent, const std::string& from, const std::string& to) {
  const int parent_fd = parent.fd.get();
  if (parent.flags.no_replace) {
    const RenameResult result = RenameAt(parent_fd, from, to, RENAME_NOREPLACE);
    if (result != RenameResult::kUnsupported) return result;
  }
  if (mkdirat(parent_fd, to.c_str(), 0700) != 0) {
    return errno == EEXIST ? RenameResult::kNameInUse : RenameResult::kFailed;
  }
  if (renameat(parent_fd, from.c_str(), parent_fd, to.c_str()) == 0) return RenameResult::kDone;
  const int error = errno;
  unlinkat(parent_fd, to.c_str(), AT_REMOVEDIR);  // only ever removes an empty folder
  return error == EEXIST || error == ENOTEMPTY ? RenameResult::kNameInUse : RenameResult::kFailed;
}

class PosixStagingFolder final : public StagingFolder {
 public:
  PosixStagingFolder(std::shared_ptr<const Parent> parent, std::string name, int fd)
      : parent_(std::move(parent)), name_(std::move(name)), fd_(fd) {}

  ~PosixStagingFolder() override {
    if (!placed_) RemoveFolderTree(parent_->fd.get(), name_.c_str(), fd_.get());
  }

  std::unique_ptr<OutputFolder> OpenOutput() override {
    const int fd = dup(fd_.get());
    if (fd < 0) {
      ThrowIfExhausted(errno, "dup");
      return nullptr;
    }
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    return OutputFolderOnDescriptor(fd);
  }

  Outcome MoveIntoPlace() override {
    if (fchmod(fd_.get(), NewFolderMode()) != 0) return Outcome::kFailed;
    return OutcomeOf(RenameNoReplace(*parent_, name_, parent_->target_name));
  }

  Outcome ReplaceTarget(double& removal_seconds) override {
    removal_seconds = 0;
    const int parent_fd = parent_->fd.get();
    const std::string& target = parent_->target_name;
    Descriptor old(OpenFolderAt(parent_fd, target));
    if (!old.valid()) {
      if (errno != ENOENT)
        return errno == ENOTDIR || errno == ELOOP ? Outcome::kTargetExists : Outcome::kFailed;
      const Outcome moved = MoveIntoPlace();
      if (moved != Outcome::kTargetExists) return moved;
      // It appeared meanwhile: replaced like one that was there.
      return ReplaceTarget(removal_seconds);
    }
    // The old tree is ours to remove from here on: a crash while it is
    // removed leaves it under a staging name with its lock free.
    flock(old.get(), LOCK_EX | LOCK_NB);
    struct stat status;
    if (fstat(old.get(), &status) != 0) return Outcome::kFailed;
    if (fchmod(fd_.get(), status.st_mode & 07777) != 0) return Outcome::kFailed;

    std::string old_name = name_;
    RenameResult swapped = parent_->flags.exchange
                               ? RenameAt(parent_fd, name_, target, RENAME_EXCHANGE)
                               : RenameResult::kUnsupported;
    if (swapped == RenameResult::kUnsupported) swapped = SwapAside(old.get(), old_name);
    if (swapped != RenameResult::kDone) return OutcomeOf(swapped);
    placed_ = true;

    const auto started = std::chrono::steady_clock::now();
    RemoveFolderTree(parent_fd, old_name.c_str(), old.get());
    removal_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return Outcome::kDone;
  }

 private:
  static Outcome OutcomeOf(RenameResult result) {
    switch (result) {
      case RenameResult::kDone:
        return Outcome::kDone;
      case RenameResult::kNameInUse:
        return Outcome::kTargetExists;
      default:
        return Outcome::kFailed;
    }
  }

  // Without RENAME_EXCHANGE: the old folder aside, the new one in, the old
  // one back when that fails. `old_name` becomes the old folder's name.
  RenameResult SwapAside(int old_fd, std::string& old_name) {
    const int parent_fd = parent_->fd.get();
    const std::string& target = parent_->target_name;
    RenameResult aside = RenameResult::kNameInUse;
    for (int attempt = 0; attempt < 16 && aside == RenameResult::kNameInUse; ++attempt) {
      old_name = parent_->StagingPrefix() + RandomPart();
      aside = RenameNoReplace(*parent_, target, old_name);
    }
    if (aside != RenameResult::kDone) return RenameResult::kFailed;
    const RenameResult moved = RenameNoReplace(*parent_, name_, target);
    if (moved != RenameResult::kDone && SameFileAt(parent_fd, old_name, old_fd)) {
      RenameNoReplace(*parent_, old_name, target);
    }
    return moved;
  }

  std::shared_ptr<const Parent> parent_;
  std::string name_;
  Descriptor fd_;  // locked while this object lives
  bool placed_ = false;
};

class PosixTargetParent final : public TargetParent {
 public:
  explicit PosixTargetParent(std::shared_ptr<const Parent> parent) : parent_(std::move(parent)) {}

  PathKind KindOfTarget() override {
    struct stat status;
    if (fstatat(parent_->fd.get(), parent_->target_name.c_str(), &status, AT_SYMLINK_NOFOLLOW) !=
        0) {
      return errno == ENOENT ? PathKind::kMissing : PathKind::kOther;
    }
    if (S_ISDIR(status.st_mode)) return PathKind::kFolder;
    if (S_ISREG(status.st_mode)) return PathKind::kFile;
    return PathKind::kOther;
  }

  void RemoveLeftovers() override {
    const int parent_fd = parent_->fd.get();
    const std::string prefix = parent_->StagingPrefix();
    for (const std::string& name : StagingNames(prefix)) {
      Descriptor folder(OpenFolderAt(parent_fd, name));
      // A live run holds its lock; a folder taken by another cleaner is
      // left to it.
      if (!folder.valid() || flock(folder.get(), LOCK_EX | LOCK_NB) != 0) continue;
      RemoveFolderTree(parent_fd, name.c_str(), folder.get());
    }
  }

  std::unique_ptr<StagingFolder> CreateStagingFolder() override {
    const int parent_fd = parent_->fd.get();
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::string name = parent_->StagingPrefix() + RandomPart();
      if (mkdirat(parent_fd, name.c_str(), 0700) != 0) {
        if (errno == EEXIST) continue;
        ThrowIfExhausted(errno, "mkdirat");
        return nullptr;
      }
      const int fd = OpenFolderAt(parent_fd, name);
      if (fd < 0) {
        const int error = errno;
        unlinkat(parent_fd, name.c_str(), AT_REMOVEDIR);
        ThrowIfExhausted(error, "openat");
        continue;
      }
      // Between the mkdirat and the lock another run's cleanup may have
      // taken the new folder for a leftover: then the lock is refused or the
      // name holds something else, and another name is tried.
      if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !SameFileAt(parent_fd, name, fd)) {
        ::close(fd);
        continue;
      }
      return std::make_unique<PosixStagingFolder>(parent_, std::move(name), fd);
    }
    return nullptr;
  }

 private:
  std::vector<std::string> StagingNames(const std::string& prefix) {
    std::vector<std::string> names;
    const int list_fd = openat(parent_->fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (list_fd < 0) return names;
    DIR* const listing = fdopendir(list_fd);
    if (listing == nullptr) {
      ::close(list_fd);
      return names;
    }
    while (const dirent* entry = readdir(listing)) {
      const std::string name = entry->d_name;
      if (IsStagingName(name, prefix)) names.push_back(name);
    }
    closedir(listing);
    return names;
  }

  std::shared_ptr<const Parent> parent_;
};

}  // namespace

std::unique_ptr<TargetParent> OpenTargetParent(const std::string& target, RenameFlags flags) {
  std::string path = ToPosixPath(target);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return nullptr;
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    ThrowIfExhausted(errno, "open");
    return nullptr;
  }
  return std::make_unique<PosixTargetParent>(
      std::make_shared<const Parent>(fd, std::move(name), flags));
}

std::unique_ptr<TargetParent> OpenTargetParent(const std::string& target) {
  return OpenTargetParent(target, RenameFlags{});
}

}  // namespace addon::platform
