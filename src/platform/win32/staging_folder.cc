// Staging folders on Windows. The parent folder is held open and every name
// is used relative to its handle. The staging folder is created and held in
// one call, with DELETE access (to rename it through its own handle) and
// without delete sharing: while its owner holds it, nobody else can open it
// to delete or rename it, which is how another run's cleanup tells a live
// staging folder from a leftover.
//
// Moving into place renames the folder by its handle without replacing.
// Windows has no call that swaps two folders, so a replace renames the old
// folder aside (under a staging name of its own, so a crash in between
// leaves it to be cleaned up), then the new one in, and puts the old one
// back when that fails: for that moment the target does not exist. Before
// anything moves, every name in the old folder is opened for deletion, so a
// file that someone holds open without delete sharing refuses the call
// while the old folder is still whole.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/resources_exhausted.h"
#include "platform/staging_folder.h"
#include "platform/win32/output_folder.h"
#include "platform/win32/relative_files.h"
#include "platform/win32/tree_removal.h"
#include "platform/win32/win32_handle.h"

namespace addon::platform {
namespace {

constexpr std::uint32_t kNotADirectory = 0xC0000103;

// The staging folder and the old folder while they are worked on: renamed
// and deleted through this handle, listed, entered; shared for reading and
// writing only.
constexpr RelativeOpen kHeldFolder{
    DELETE | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
    FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_OPEN,
    FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT};

bool IsMissing(std::uint32_t status) {
  return status == nt_status::kNameNotFound || status == nt_status::kPathNotFound;
}

// Eight hex digits that differ between processes, threads and calls; the
// exclusive create settles any collision.
std::wstring RandomPart() {
  static std::atomic<std::uint32_t> counter{0};
  LARGE_INTEGER ticks;
  QueryPerformanceCounter(&ticks);
  std::uint64_t bits = static_cast<std::uint64_t>(ticks.QuadPart) * 0x9E3779B97F4A7C15ull ^
                       (std::uint64_t{GetCurrentProcessId()} << 32) ^
                       (std::uint64_t{GetCurrentThreadId()} << 16) ^ counter.fetch_add(1);
  bits ^= bits >> 29;
  bits *= 0xBF58476D1CE4E5B9ull;
  bits ^= bits >> 32;
  static constexpr wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring part;
  for (std::size_t i = 0; i < kStagingRandomDigits; ++i, bits >>= 4) part += kDigits[bits & 0xF];
  return part;
}

std::wstring JoinWide(const std::wstring& folder, const std::wstring& name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path + name;
}

// A name that shows a link when looked up by path (Wine's links of the
// host's file system show only so).
bool ShowsLink(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool IsPlainFolderHandle(HANDLE handle) {
  const std::optional<std::uint32_t> attributes = AttributesOf(handle);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

struct Parent {
  Win32Handle handle;
  std::string narrow_path;  // ends with a separator, or empty for the working folder
  std::wstring wide_path;
  std::string target_narrow;
  std::wstring target;

  std::wstring StagingPrefix() const {
    return L"." + target + std::wstring(kStagingMarker, kStagingMarker + sizeof kStagingMarker - 1);
  }
  std::wstring PathOf(const std::wstring& name) const { return JoinWide(wide_path, name); }
};

// Removes the held folder's contents and then the folder itself, which goes
// when its handle closes.
bool RemoveHeldTree(const Parent& parent, HANDLE folder, const std::wstring& name) {
  return RemoveFolderContents(folder, parent.PathOf(name)) && MarkForDeletion(folder);
}

class Win32StagingFolder final : public StagingFolder {
 public:
  Win32StagingFolder(std::shared_ptr<const Parent> parent, std::wstring name, Win32Handle handle)
      : parent_(std::move(parent)), name_(std::move(name)), handle_(std::move(handle)) {}

  ~Win32StagingFolder() override {
    if (!placed_) RemoveHeldTree(*parent_, handle_.get(), name_);
  }

  std::unique_ptr<OutputFolder> OpenOutput() override {
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), handle_.get(), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      ThrowIfExhausted(static_cast<int>(GetLastError()), "DuplicateHandle");
      return nullptr;
    }
    // The name is ASCII beyond the target's own.
    std::string narrow_name = "." + parent_->target_narrow + kStagingMarker;
    for (std::size_t n = parent_->StagingPrefix().size(); n < name_.size(); ++n) {
      narrow_name += static_cast<char>(name_[n]);
    }
    return OutputFolderOnHandle(Win32Handle(copy), parent_->narrow_path + narrow_name);
  }

  Outcome MoveIntoPlace() override {
    const std::uint32_t status =
        RenameRelative(handle_.get(), parent_->handle.get(), parent_->target, false);
    if (status == nt_status::kSuccess) {
      placed_ = true;
      return Outcome::kDone;
    }
    return status == nt_status::kNameCollision ? Outcome::kTargetExists : Outcome::kFailed;
  }

  Outcome ReplaceTarget(double& removal_seconds) override {
    removal_seconds = 0;
    const HANDLE parent = parent_->handle.get();
    Win32Handle old(INVALID_HANDLE_VALUE);
    std::uint32_t status = OpenRelative(parent, parent_->target, kHeldFolder, old);
    if (IsMissing(status)) {
      const Outcome moved = MoveIntoPlace();
      if (moved != Outcome::kTargetExists) return moved;
      status = OpenRelative(parent, parent_->target, kHeldFolder, old);
    }
    if (status == nt_status::kSharingViolation) return Outcome::kTargetHeld;
    if (status == kNotADirectory) return Outcome::kTargetExists;
    if (status != nt_status::kSuccess) return Outcome::kFailed;
    if (!IsPlainFolderHandle(old.get()) || ShowsLink(parent_->PathOf(parent_->target))) {
      return Outcome::kTargetExists;
    }
    if (!FolderContentsRemovable(old.get(), parent_->PathOf(parent_->target))) {
      return Outcome::kTargetHeld;
    }

    std::wstring aside;
    status = nt_status::kNameCollision;
    for (int attempt = 0; attempt < 16 && status == nt_status::kNameCollision; ++attempt) {
      aside = parent_->StagingPrefix() + RandomPart();
      status = RenameRelative(old.get(), parent, aside, false);
    }
    if (status == nt_status::kAccessDenied || status == nt_status::kSharingViolation) {
      return Outcome::kTargetHeld;
    }
    if (status != nt_status::kSuccess) return Outcome::kFailed;
    status = RenameRelative(handle_.get(), parent, parent_->target, false);
    if (status != nt_status::kSuccess) {
      RenameRelative(old.get(), parent, parent_->target, false);
      return status == nt_status::kNameCollision ? Outcome::kTargetExists : Outcome::kFailed;
    }
    placed_ = true;

    LARGE_INTEGER frequency;
    LARGE_INTEGER started;
    LARGE_INTEGER ended;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&started);
    RemoveHeldTree(*parent_, old.get(), aside);
    old.reset();
    QueryPerformanceCounter(&ended);
    removal_seconds = static_cast<double>(ended.QuadPart - started.QuadPart) /
                      static_cast<double>(frequency.QuadPart);
    return Outcome::kDone;
  }

 private:
  std::shared_ptr<const Parent> parent_;
  std::wstring name_;
  Win32Handle handle_;  // without delete sharing while this object lives
  bool placed_ = false;
};

class Win32TargetParent final : public TargetParent {
 public:
  explicit Win32TargetParent(std::shared_ptr<const Parent> parent) : parent_(std::move(parent)) {}

  PathKind KindOfTarget() override {
    constexpr RelativeOpen kLook{FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN,
                                 FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT};
    Win32Handle opened(INVALID_HANDLE_VALUE);
    const std::uint32_t status =
        OpenRelative(parent_->handle.get(), parent_->target, kLook, opened);
    if (IsMissing(status)) return PathKind::kMissing;
    if (status != nt_status::kSuccess) return PathKind::kOther;
    const std::optional<std::uint32_t> attributes = AttributesOf(opened.get());
    if (!attributes || (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        ShowsLink(parent_->PathOf(parent_->target))) {
      return PathKind::kOther;
    }
    return (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::kFolder : PathKind::kFile;
  }

  void RemoveLeftovers() override {
    const std::wstring prefix = parent_->StagingPrefix();
    const std::wstring pattern = parent_->PathOf(prefix + L"*");
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::wstring name = found.cFileName;
      if (IsStagingName(name, prefix)) names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);

    for (const std::wstring& name : names) {
      Win32Handle folder(INVALID_HANDLE_VALUE);
      // A live run's folder refuses the open (sharing violation).
      if (OpenRelative(parent_->handle.get(), name, kHeldFolder, folder) != nt_status::kSuccess ||
          !IsPlainFolderHandle(folder.get()) || ShowsLink(parent_->PathOf(name))) {
        continue;
      }
      RemoveHeldTree(*parent_, folder.get(), name);
    }
  }

  std::unique_ptr<StagingFolder> CreateStagingFolder() override {
    RelativeOpen create = kHeldFolder;
    create.disposition = FILE_CREATE;
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::wstring name = parent_->StagingPrefix() + RandomPart();
      Win32Handle folder(INVALID_HANDLE_VALUE);
      const std::uint32_t status = OpenRelative(parent_->handle.get(), name, create, folder);
      if (status == nt_status::kNameCollision) continue;
      if (status != nt_status::kSuccess) {
        ThrowIfExhausted(ExhaustionErrorOf(status), "NtCreateFile");
        return nullptr;
      }
      return std::make_unique<Win32StagingFolder>(parent_, std::move(name), std::move(folder));
    }
    return nullptr;
  }

 private:
  std::shared_ptr<const Parent> parent_;
};

}  // namespace

std::unique_ptr<TargetParent> OpenTargetParent(const std::string& target) {
  std::string path = target;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  const std::size_t separator = path.find_last_of("/\\");
  const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
  if (name.empty() || name == "." || name == ".." || name.find(':') != std::string::npos) {
    return nullptr;
  }
  const std::optional<std::wstring> wide_name = RelativeName(name);
  if (!wide_name || wide_name->empty()) return nullptr;
  const std::string folder = separator == std::string::npos ? "" : path.substr(0, separator + 1);
  Win32Handle handle(CreateFileA(folder.empty() ? "." : folder.c_str(),
                                 FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) {
    ThrowIfExhausted(static_cast<int>(GetLastError()), "CreateFileA");
    return nullptr;
  }
  if (!IsPlainFolderHandle(handle.get())) return nullptr;
  auto parent = std::make_shared<Parent>(
      Parent{std::move(handle), folder, WidePath(folder), name, *wide_name});
  if (parent->wide_path.empty()) parent->wide_path = L".";
  return std::make_unique<Win32TargetParent>(std::move(parent));
}

}  // namespace addon::platform
