// CreateFileA refuses a folder without backup semantics, so a folder fails
// to open like a missing file; a handle that is no disk file (a pipe, a
// device) is refused after the open.
#include "platform/file_system.h"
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
    std::size_t done = 0;
    while (done < size) {
      const std::uint64_t at = offset + done;
      OVERLAPPED where{};
      where.Offset = static_cast<DWORD>(at & 0xFFFFFFFF);
      where.OffsetHigh = static_cast<DWORD>(at >> 32);
      constexpr std::size_t kLargestRead = 1u << 30;
      const DWORD wanted =
          static_cast<DWORD>(size - done < kLargestRead ? size - done : kLargestRead);
      DWORD got = 0;
      if (!ReadFile(handle_.get(), buffer + done, wanted, &got, &where)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;
        return -1;
      }
      if (got == 0) break;
      done += got;
    }
    return static_cast<std::int64_t>(done);
  }

 private:
  Win32Handle handle_;
  std::uint64_t size_;
  FileIdentity identity_;
};

}  // namespace

std::unique_ptr<ReadOnlyFile> OpenReadOnlyFile(const std::string& path) {
  HANDLE opened = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  Win32Handle handle(opened);
  if (!handle.valid() || GetFileType(handle.get()) != FILE_TYPE_DISK) return nullptr;
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(handle.get(), &information)) return nullptr;
  FileIdentity identity;
  identity.device = information.dwVolumeSerialNumber;
  identity.index =
      (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  const std::uint64_t size =
      (static_cast<std::uint64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  return std::make_unique<Win32ReadOnlyFile>(handle.release(), size, identity);
}

}  // namespace addon::platform
