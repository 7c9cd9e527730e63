// The names Node (libuv) gives the Windows errors that opening a file or a folder meets
// ("ENOENT", "EACCES"), for the `cause` of the promise forms' errors;
// "UNKNOWN" for the rest, as Node has it.
#pragma once

#include <windows.h>

namespace addon::platform {

inline const char* ErrorName(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
      return "ENOENT";
    case ERROR_ACCESS_DENIED:
      return "EPERM";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return "EBUSY";
    case ERROR_TOO_MANY_OPEN_FILES:
      return "EMFILE";
    case ERROR_FILENAME_EXCED_RANGE:
      return "ENAMETOOLONG";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return "ENOMEM";
    default:
      return "UNKNOWN";
  }
}

}  // namespace addon::platform
