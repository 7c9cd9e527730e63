// Output folders on Windows are narrow paths, checked one component at a
// time: a folder that is a reparse point (a junction, a symbolic link, a
// mount point) is never entered, a name that Windows keeps for a device or
// that holds a stream separator is never used, and an existing output name
// is replaced only when it is a plain, writable disk file.
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/win32/win32_handle.h"
#include "platform/windows_names.h"

namespace addon::platform {
namespace {

std::string Join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += name;
  return path;
}

bool IsMissingError(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// A plain folder: no reparse point, whatever it leads to.
bool IsPlainFolder(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// A name of its own for each temporary file. The exclusive create settles
// any collision; the mix of clock, process, thread and a counter only makes
// one unlikely. (The system's random source would add a library import.)
std::string TemporaryName() {
  static std::uint64_t counter = 0;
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
  Win32TemporaryFile(HANDLE handle, std::string folder, std::string path)
      : handle_(handle), folder_(std::move(folder)), path_(std::move(path)) {}
  ~Win32TemporaryFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    if (!placed_) DeleteFileA(path_.c_str());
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
    SetFileTime(handle_, &utc, nullptr, &utc);
    time_ = utc;
  }

  // A move that replaces nothing: a name in use fails it, and is then looked
  // at. A name the system keeps is left to that look, which refuses it.
  Placement PlaceAsNew(std::string_view name) override {
    if (IsReservedWindowsName(name)) return Placement::kNameInUse;
    if (!Close()) return Placement::kFailed;
    if (MoveFileExA(path_.c_str(), Join(folder_, name).c_str(), 0)) {
      placed_ = true;
      return Placement::kPlaced;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return Placement::kNameInUse;
    return Placement::kFailed;
  }

  bool ReplaceInto(std::string_view name, const ExistingFile& existing) override {
    const bool replacing = existing.kind == ExistingFile::Kind::kRegularFile;
    if (replacing) {
      const DWORD attributes =
          existing.attributes == 0 ? FILE_ATTRIBUTE_NORMAL : existing.attributes;
      if (handle_ != INVALID_HANDLE_VALUE) {
        FILE_BASIC_INFO basic{};  // zero times: left as they are
        basic.FileAttributes = attributes;
        SetFileInformationByHandle(handle_, FileBasicInfo, &basic, sizeof basic);
      } else {
        SetFileAttributesA(path_.c_str(), attributes);  // closed by PlaceAsNew
      }
    }
    if (!Close()) return false;
    const std::string target = Join(folder_, name);
    if (MoveFileExA(path_.c_str(), target.c_str(), replacing ? MOVEFILE_REPLACE_EXISTING : 0)) {
      placed_ = true;
      return true;
    }
    const DWORD error = GetLastError();
    if (replacing && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)) {
      return CopyInto(target, existing);
    }
    return false;
  }

 private:
  // Writes out what is buffered and closes the file, once.
  bool Close() {
    if (handle_ == INVALID_HANDLE_VALUE) return true;
    const bool drained = Drain();
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return drained;
  }

  bool WriteOut(const char* data, std::size_t size) override {
    while (size > 0) {
      const DWORD piece = size < (1u << 30) ? static_cast<DWORD>(size) : (1u << 30);
      DWORD written = 0;
      if (!WriteFile(handle_, data, piece, &written, nullptr) || written == 0) return false;
      data += written;
      size -= written;
    }
    return true;
  }

  // Another process holds the existing file open, sharing it for reading
  // and writing but not for replacing: the verified bytes are copied into
  // it instead, as a shared open allows. Not atomic: a failure part way
  // leaves the file partly rewritten.
  bool CopyInto(const std::string& target, const ExistingFile& existing) {
    Win32Handle source(CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    Win32Handle output(CreateFileA(target.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!source.valid() || !output.valid()) return false;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(output.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(output.get(), &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
        information.dwVolumeSerialNumber != existing.identity.device ||
        ((static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
         information.nFileIndexLow) != existing.identity.index) {
      return false;  // no longer the file that was inspected
    }
    if (!SetEndOfFile(output.get())) return false;
    static constexpr DWORD kPiece = 64 * 1024;
    std::unique_ptr<char[]> buffer(new char[kPiece]);
    for (;;) {
      DWORD got = 0;
      if (!ReadFile(source.get(), buffer.get(), kPiece, &got, nullptr)) return false;
      if (got == 0) break;
      DWORD written = 0;
      if (!WriteFile(output.get(), buffer.get(), got, &written, nullptr) || written != got) {
        return false;
      }
    }
    if (time_) SetFileTime(output.get(), &*time_, nullptr, &*time_);
    return true;
  }

  HANDLE handle_;
  std::string folder_;
  std::string path_;
  std::optional<FILETIME> time_;
  bool placed_ = false;
};

class Win32OutputFolder final : public OutputFolder {
 public:
  explicit Win32OutputFolder(std::string path) : path_(std::move(path)) {}

  std::unique_ptr<OutputFolder> OpenSubfolder(std::string_view name) override {
    if (IsReservedWindowsName(name)) return nullptr;
    const std::string path = Join(path_, name);
    DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES && IsMissingError(GetLastError())) {
      if (!CreateDirectoryA(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return nullptr;
      }
      attributes = GetFileAttributesA(path.c_str());
    }
    if (!IsPlainFolder(attributes)) return nullptr;
    return std::make_unique<Win32OutputFolder>(path);
  }

  ExistingFile Inspect(std::string_view name) override {
    ExistingFile existing;
    existing.kind = ExistingFile::Kind::kRefused;
    if (IsReservedWindowsName(name)) return existing;
    const std::string path = Join(path_, name);
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (IsMissingError(GetLastError())) existing.kind = ExistingFile::Kind::kMissing;
      return existing;
    }
    constexpr DWORD kNotWritable =
        FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_READONLY;
    if ((attributes & kNotWritable) != 0) return existing;
    // Opened for its attributes only, without following a reparse point;
    // a device answers as something other than a disk file.
    Win32Handle file(
        CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information;
    if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK ||
        !GetFileInformationByHandle(file.get(), &information) ||
        (information.dwFileAttributes & kNotWritable) != 0) {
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
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
      std::string path = Join(path_, TemporaryName());
      HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) {
        return std::make_unique<Win32TemporaryFile>(handle, path_, std::move(path));
      }
      const DWORD error = GetLastError();
      if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return nullptr;
    }
    return nullptr;
  }

 private:
  std::string path_;
};

}  // namespace

std::unique_ptr<OutputFolder> OpenOutputFolder(const std::string& path) {
  const std::string folder = path.empty() ? std::string(".") : path;
  const DWORD attributes = GetFileAttributesA(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return nullptr;
  }
  return std::make_unique<Win32OutputFolder>(folder);
}

}  // namespace addon::platform
