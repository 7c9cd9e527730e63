// CreateFileA refuses a folder without backup semantics, so a folder fails
// to open like a missing file; a handle that is no disk file (a pipe, a
// device) is refused after the open.
#include "platform/file_system.h"
#include "platform/win32/error_names.h"
#include "platform/win32/positioned_io.h"
#include "platform/win32/win32_handle.h"

namespace addon::platform {
namespace {

class Win32ReadOnlyFile final : public ReadOnlyFile {
 public:
  Win32ReadOnlyFile(HANDLE handle, std::uint64_t size, FileIdentity identity)
      : handle_(handle), size_(size), identity_(identity) {}

  std::uint64_t size() const override { return size_; }
  FileIdentity identity() const override { return identity_; }

  std::int64_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) override {
    return ReadFullyAt(handle_.get(), offset, buffer, size);
  }

 private:
  Win32Handle handle_;
  std::uint64_t size_;
  FileIdentity identity_;
};

void Report(SystemCause* error, const char* code, const char* syscall) {
  if (error != nullptr) *error = SystemCause{code, 0, syscall, ""};
}

}  // namespace

std::unique_ptr<ReadOnlyFile> OpenReadOnlyFile(const std::string& path, SystemCause* error) {
  HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  Win32Handle handle(opened);
  if (!handle.valid()) {
    const DWORD failure = GetLastError();
    // A folder is refused as access denied; say what it is.
    const DWORD attributes = GetFileAttributesA(path.c_str());
    const bool folder = failure == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
                        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    Report(error, folder ? "EISDIR" : ErrorName(failure), "open");
    return nullptr;
  }
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) {
    Report(error, "EINVAL", "open");
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle.get(), &information)) {
    Report(error, ErrorName(GetLastError()), "fstat");
    return nullptr;
  }
  FileIdentity identity;
  identity.device = information.dwVolumeSerialNumber;
  identity.index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  const std::uint64_t size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return std::make_unique<Win32ReadOnlyFile>(handle.release(), size, identity);
}

}  // namespace addon::platform
