#include "platform/resources_exhausted.h"

#include <windows.h>

#include <string>

#include "platform/win32/relative_files.h"

namespace addon::platform {

void ThrowIfExhausted(int error, const char* syscall) {
  const char* name = nullptr;
  const char* text = nullptr;
  switch (static_cast<DWORD>(error)) {
    case ERROR_TOO_MANY_OPEN_FILES:
      name = "ERROR_TOO_MANY_OPEN_FILES";
      text = "too many open files";
      break;
    case ERROR_DISK_FULL:
      name = "ERROR_DISK_FULL";
      text = "not enough space on the disk";
      break;
    case ERROR_HANDLE_DISK_FULL:
      name = "ERROR_HANDLE_DISK_FULL";
      text = "the disk is full";
      break;
    case kErrorDiskQuotaExceeded:
      name = "ERROR_DISK_QUOTA_EXCEEDED";
      text = "the disk quota was exceeded";
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
      name = "ERROR_NOT_ENOUGH_MEMORY";
      text = "not enough memory";
      break;
    case ERROR_NO_SYSTEM_RESOURCES:
      name = "ERROR_NO_SYSTEM_RESOURCES";
      text = "insufficient system resources";
      break;
    default:
      return;
  }
  throw ResourcesExhausted(
      SystemCause{name, error, syscall, std::string(name) + ": " + text + ", " + syscall});
}

}  // namespace addon::platform
