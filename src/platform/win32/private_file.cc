// Private files for package copies: a new file under a fresh name, opened
// without sharing (no other handle can be opened to it while it exists) and
// deleted when its one handle closes, so it vanishes with the process too.
#include <cstdio>
#include <string>

#include "platform/file_system.h"
#include "platform/win32/positioned_io.h"
#include "platform/win32/win32_handle.h"

namespace addon::platform {
namespace {

class Win32PrivateFile final : public PrivateFile {
 public:
  explicit Win32PrivateFile(HANDLE handle) : handle_(handle) {
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileInformationByHandle(handle_.get(), &information)) {
      identity_.device = information.dwVolumeSerialNumber;
      identity_.index = (static_cast<std::uint64_t>(information.nFileIndexHigh) << 32) |
                        information.nFileIndexLow;
    }
  }

  std::uint64_t size() const override { return size_; }
  FileIdentity identity() const override { return identity_; }

  bool WriteAt(std::uint64_t offset, const unsigned char* bytes, std::size_t size) override {
    return WriteFullyAt(handle_.get(), offset, bytes, size);
  }

  void SetSize(std::uint64_t size) override { size_ = size; }

  std::int64_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) override {
    if (offset >= size_) return 0;
    if (size > size_ - offset) size = static_cast<std::size_t>(size_ - offset);
    return ReadFullyAt(handle_.get(), offset, buffer, size);
  }

 private:
  Win32Handle handle_;
  std::uint64_t size_ = 0;
  FileIdentity identity_;
};

}  // namespace

std::unique_ptr<PrivateFile> CreatePrivateFile(const std::string& folder) {
  if (folder.empty()) return nullptr;
  std::string base = folder;
  if (base.back() != '\\' && base.back() != '/') base += '\\';
  // A fresh name each try; CREATE_NEW never opens a file that stands there.
  for (int attempt = 0; attempt < 16; ++attempt) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    char name[64];
    std::snprintf(name, sizeof name, ".addon-package-%08lx-%08lx-%d",
                  static_cast<unsigned long>(GetCurrentProcessId()),
                  static_cast<unsigned long>(counter.LowPart), attempt);
    const std::string path = base + name;
    HANDLE opened = CreateFileA(
        path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (opened != INVALID_HANDLE_VALUE) return std::make_unique<Win32PrivateFile>(opened);
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return nullptr;
}

std::string TemporaryFolder() {
  char path[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof path, path);
  if (length == 0 || length > MAX_PATH) return std::string();
  return std::string(path, length);
}

}  // namespace addon::platform
