// Output folders on Windows are open folder handles. Every name below the
// target folder is opened, created and renamed relative to its parent's
// handle (ntdll's calls with a root directory, relative_files.h), so no path
// that was checked is ever resolved again. Each folder is held open, with
// its parents, for as long as entries may be written into it, and without
// delete sharing: Windows refuses to rename or remove a folder while a
// handle without FILE_SHARE_DELETE is open on it, so none of them can be
// swapped for a link or moved elsewhere while the walk uses it.
//
// A folder that is a reparse point (a junction, a symbolic link, a mount
// point) is never entered; a name that Windows keeps for a device or that
// holds a stream separator is never used; trailing dots and spaces are
// dropped as the Win32 functions drop them; an existing output name is
// replaced only when it is a plain, writable disk file.
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/win32/output_folder.h"

#include "platform/file_system.h"
#include "platform/resources_exhausted.h"
#include "platform/win32/error_names.h"
#include "platform/win32/relative_files.h"
#include "platform/win32/win32_handle.h"
#include "platform/windows_names.h"

namespace addon::platform {
namespace {

// What a folder is opened with: listing and traversal, which make the
// handle count in the system's share checks (making files in it is
// checked against the folder's own security, not the handle's access), and
// its attributes; shared for reading and writing, never for deleting, so
// it can't be renamed or removed while it is held.
constexpr RelativeOpen kFolderOpen{
    FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
    FILE_OPEN_IF, FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT};

constexpr DWORD kAnyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool IsMissing(std::uint32_t status) {
  return status == nt_status::kNameNotFound || status == nt_status::kPathNotFound;
}

bool IsPlainFolder(std::optional<std::uint32_t> attributes) {
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// An open folder and the folders above it, up to the target folder: each
// holds its parent, so the whole chain stays open while any of it is used.
// The path is only looked at, never written through (see NameIsPlain).
struct HeldFolder {
  Win32Handle handle;
  std::string path;
  std::shared_ptr<const HeldFolder> parent;
};

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  return path;
}

// The attributes that the name shows now, looked up by its path without
// following a reparse point. On Windows the open handle's own attributes
// decide (a handle opened with FILE_OPEN_REPARSE_POINT is the link itself);
// Wine describes an open symbolic link by what it points at and shows the
// link only in a lookup by name, so that is made too, once the handle that
// will be used is open. Nothing is ever created or written through it.
bool NameShows(const HeldFolder& folder, std::string_view name, DWORD refused) {
  const DWORD attributes = GetFileAttributesA(Join(folder.path, name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & refused) == 0;
}

// A name of its own for each temporary file, from a counter of this
// thread's own mixed with the clock, the process and the thread. The
// exclusive create settles any collision; the mix only makes one unlikely.
// (The system's random source would add a library import.)
std::string TemporaryName() {
  thread_local std::uint64_t counter = 0;
  LARGE_INTEGER clock;
  QueryPerformanceCounter(&clock);
  std::uint64_t bits = static_cast<std::uint64_t>(clock.QuadPart) ^
                       (static_cast<std::uint64_t>(GetCurrentProcessId()) << 40) ^
                       (static_cast<std::uint64_t>(GetCurrentThreadId()) << 20) ^
                       (++counter * 0x9E3779B97F4A7C15ull);
  bits ^= bits >> 31;
  bits *= 0xBF58476D1CE4E5B9ull;
  bits ^= bits >> 27;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = ".~";
  for (int i = 0; i < 12; ++i, bits >>= 4) name += kDigits[bits & 0xF];
  return name;
}

class Win32TemporaryFile final : public TemporaryFile {
 public:
  Win32TemporaryFile(Win32Handle handle, std::shared_ptr<const HeldFolder> folder)
      : handle_(std::move(handle)), folder_(std::move(folder)) {}
  ~Win32TemporaryFile() override {
    if (!placed_ && handle_.valid()) {
      FILE_DISPOSITION_INFO remove{TRUE};
      SetFileInformationByHandle(handle_.get(), FileDispositionInfo, &remove, sizeof remove);
    }
  }

  // The entry's time as creation and last-write time; the MS-DOS date-time
  // is local time, converted to UTC by the system. The last-access time is
  // left as it is.
  void SetTime(std::uint32_t dos_date_time) override {
    FILETIME local, utc;
    // A value that is no valid date-time (a month of 0, for one) is refused here.
    if (!DosDateTimeToFileTime(static_cast<WORD>(dos_date_time >> 16),
                               static_cast<WORD>(dos_date_time & 0xFFFF), &local) ||
        !LocalFileTimeToFileTime(&local, &utc)) {
      return;
    }
    // Bytes still buffered would set the time anew when they go out.
    if (!Drain()) return;
    SetFileTime(handle_.get(), &utc, nullptr, &utc);
    time_ = utc;
  }

  // A rename that replaces nothing: a name in use fails it, and is then
  // looked at. A name the system keeps is left to that look, which refuses it.
  Placement PlaceAsNew(std::string_view name) override {
    if (IsReservedWindowsName(name)) return Placement::kNameInUse;
    if (!Drain()) return Placement::kFailed;
    const std::optional<std::wstring> target = RelativeName(name);
    if (!target || target->empty()) return Placement::kNameInUse;
    const std::uint32_t renamed =
        RenameRelative(handle_.get(), folder_->handle.get(), *target, false);
    if (renamed == nt_status::kSuccess) {
      placed_ = true;
      handle_.reset();  // closes the file in its place
      return Placement::kPlaced;
    }
    if (renamed == nt_status::kNameCollision) return Placement::kNameInUse;
    return Placement::kFailed;
  }

  bool ReplaceInto(std::string_view name, const ExistingFile& existing) override {
    if (!Drain()) return false;
    const std::optional<std::wstring> target = RelativeName(name);
    if (!target || target->empty()) return false;
    const bool replacing = existing.kind == ExistingFile::Kind::kRegularFile;
    if (replacing) {
      FILE_BASIC_INFO basic{};  // zero times: left as they are
      basic.FileAttributes = existing.attributes == 0 ? FILE_ATTRIBUTE_NORMAL : existing.attributes;
      SetFileInformationByHandle(handle_.get(), FileBasicInfo, &basic, sizeof basic);
    }
    const std::uint32_t renamed =
        RenameRelative(handle_.get(), folder_->handle.get(), *target, replacing);
    if (renamed == nt_status::kSuccess) {
      placed_ = true;
      handle_.reset();  // closes the file in its place
      return true;
    }
    if (replacing &&
        (renamed == nt_status::kAccessDenied || renamed == nt_status::kSharingViolation)) {
      return CopyInto(*target, existing);
    }
    return false;
  }

 private:
  bool WriteOut(const char* data, std::size_t size) override {
    while (size > 0) {
      const DWORD piece = size < (1u << 30) ? static_cast<DWORD>(size) : (1u << 30);
      DWORD written = 0;
      if (!WriteFile(handle_.get(), data, piece, &written, nullptr) || written == 0) return false;
      data += written;
      size -= written;
    }
    return true;
  }

  // Another process holds the existing file open, sharing it for reading
  // and writing but not for replacing: the verified bytes are copied into
  // it instead, as a shared open allows, when it is still the file that was
  // inspected and it has no other name (a hard link elsewhere would be
  // rewritten too). Not atomic: a failure part way leaves the file partly
  // rewritten. The temporary file is removed afterwards either way.
  bool CopyInto(const std::wstring& target, const ExistingFile& existing) {
    Win32Handle output(INVALID_HANDLE_VALUE);
    const RelativeOpen how{GENERIC_WRITE | FILE_READ_ATTRIBUTES, kAnyShare, FILE_OPEN,
                           FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT};
    if (OpenRelative(folder_->handle.get(), target, how, output) != nt_status::kSuccess) {
      return false;
    }
    BY_HANDLE_FILE_INFORMATION information;
    const std::optional<std::uint32_t> attributes = AttributesOf(output.get());
    const std::optional<std::uint32_t> links = LinkCountOf(output.get());
    if (GetFileType(output.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(output.get(), &information) || !attributes ||
        (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        information.dwVolumeSerialNumber != existing.identity.device ||
        ((static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
         information.nFileIndexLow) != existing.identity.index) {
      return false;  // no longer the file that was inspected
    }
    if (!links || *links != 1) return false;
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN)) return false;
    if (!SetEndOfFile(output.get())) return false;
    static constexpr DWORD kPiece = 64 * 1024;
    const std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(handle_.get(), buffer.get(), kPiece, &got, nullptr)) return false;
      if (got == 0) break;
      DWORD written = 0;
      if (!WriteFile(output.get(), buffer.get(), got, &written, nullptr) || written != got) {
        return false;
      }
    }
    if (time_) SetFileTime(output.get(), &*time_, nullptr, &*time_);
    return true;
  }

  Win32Handle handle_;
  std::shared_ptr<const HeldFolder> folder_;
  std::optional<FILETIME> time_;
  bool placed_ = false;
};

class Win32OutputFolder final : public OutputFolder {
 public:
  explicit Win32OutputFolder(std::shared_ptr<const HeldFolder> folder)
      : folder_(std::move(folder)) {}

  std::unique_ptr<OutputFolder> OpenSubfolder(std::string_view name) override {
    return Open(name, FILE_OPEN_IF);
  }

  std::unique_ptr<OutputFolder> OpenExistingSubfolder(std::string_view name) override {
    return Open(name, FILE_OPEN);
  }

 private:
  std::unique_ptr<OutputFolder> Open(std::string_view name, std::uint32_t disposition) {
    if (IsReservedWindowsName(name)) return nullptr;
    // A name of dots and spaces alone would be the folder itself.
    const std::optional<std::wstring> wide = RelativeName(name);
    if (!wide || wide->empty()) return nullptr;
    // Made when missing and opened in one call; a link that stands there is
    // opened itself, and refused below.
    Win32Handle handle(INVALID_HANDLE_VALUE);
    RelativeOpen how = kFolderOpen;
    how.disposition = disposition;
    const std::uint32_t opened = OpenRelative(folder_->handle.get(), *wide, how, handle);
    if (opened != nt_status::kSuccess) {
      if (disposition != FILE_OPEN) ThrowIfExhausted(ExhaustionErrorOf(opened), "NtCreateFile");
      return nullptr;  // a file of that name, no access, or shared for deleting
    }
    if (!IsPlainFolder(AttributesOf(handle.get())) ||
        !NameShows(*folder_, name, FILE_ATTRIBUTE_REPARSE_POINT)) {
      return nullptr;
    }
    auto held = std::make_shared<HeldFolder>(
        HeldFolder{std::move(handle), Join(folder_->path, name), folder_});
    return std::make_unique<Win32OutputFolder>(std::move(held));
  }

 public:
  ExistingFile Inspect(std::string_view name) override {
    ExistingFile existing;
    existing.kind = ExistingFile::Kind::kRefused;
    if (IsReservedWindowsName(name)) return existing;
    const std::optional<std::wstring> wide = RelativeName(name);
    if (!wide || wide->empty()) return existing;  // the folder itself
    // Opened for its attributes only, without following a reparse point.
    Win32Handle file(INVALID_HANDLE_VALUE);
    const std::uint32_t opened =
        OpenRelative(folder_->handle.get(), *wide,
                     {FILE_READ_ATTRIBUTES, kAnyShare, FILE_OPEN,
                      FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT},
                     file);
    if (IsMissing(opened)) existing.kind = ExistingFile::Kind::kMissing;
    if (opened != nt_status::kSuccess) return existing;
    constexpr DWORD kNotWritable =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes & kNotWritable) != 0 ||
        !NameShows(*folder_, name, kNotWritable)) {
      return existing;
    }
    existing.kind = ExistingFile::Kind::kRegularFile;
    existing.identity.device = information.dwVolumeSerialNumber;
    existing.identity.index =
        (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    existing.attributes = information.dwFileAttributes;
    return existing;
  }

  std::unique_ptr<TemporaryFile> CreateTemporaryFile() override {
    constexpr int kAttempts = 16;
    const RelativeOpen how{GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
                           FILE_NON_DIRECTORY_FILE};
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      const std::optional<std::wstring> name = RelativeName(TemporaryName());
      if (!name) return nullptr;
      Win32Handle handle(INVALID_HANDLE_VALUE);
      const std::uint32_t created = OpenRelative(folder_->handle.get(), *name, how, handle);
      if (created == nt_status::kSuccess) {
        return std::make_unique<Win32TemporaryFile>(std::move(handle), folder_);
      }
      if (created != nt_status::kNameCollision) {
        ThrowIfExhausted(ExhaustionErrorOf(created), "NtCreateFile");
        return nullptr;
      }
    }
    return nullptr;
  }

 private:
  std::shared_ptr<const HeldFolder> folder_;
};

}  // namespace

std::unique_ptr<OutputFolder> OutputFolderOnHandle(Win32Handle handle, std::string path) {
  auto held = std::make_shared<HeldFolder>(HeldFolder{std::move(handle), std::move(path), nullptr});
  return std::make_unique<Win32OutputFolder>(std::move(held));
}

std::unique_ptr<OutputFolder> OpenOutputFolder(const std::string& path, SystemCause* error) {
  const std::string folder = path.empty() ? std::string(".") : path;
  // The target's own path is the caller's choice: links in it are followed.
  Win32Handle handle(CreateFileA(folder.c_str(), kFolderOpen.access | SYNCHRONIZE,
                                 kFolderOpen.share, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) {
    const DWORD failure = GetLastError();
    if (error != nullptr) {
      *error = SystemCause{ErrorName(failure), 0, "open", ""};
    }
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    if (error != nullptr) *error = SystemCause{"ENOTDIR", 0, "open", ""};
    return nullptr;
  }
  auto held = std::make_shared<HeldFolder>(HeldFolder{std::move(handle), folder, nullptr});
  return std::make_unique<Win32OutputFolder>(std::move(held));
}

}  // namespace addon::platform
