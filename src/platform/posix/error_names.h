// The names Node gives the errors of the system that opening a file or a folder meets
// ("ENOENT", "EACCES"), for the `cause` of the promise forms' errors;
// "UNKNOWN" for the rest, as Node has it.
#pragma once

#include <cerrno>

namespace addon::platform {

inline const char* ErrorName(int error) {
  switch (error) {
    case ENOENT:
      return "ENOENT";
    case ENOTDIR:
      return "ENOTDIR";
    case EACCES:
      return "EACCES";
    case EPERM:
      return "EPERM";
    case EISDIR:
      return "EISDIR";
    case ELOOP:
      return "ELOOP";
    case ENAMETOOLONG:
      return "ENAMETOOLONG";
    case EMFILE:
      return "EMFILE";
    case ENFILE:
      return "ENFILE";
    case ENOMEM:
      return "ENOMEM";
    case ENXIO:
      return "ENXIO";
    case EIO:
      return "EIO";
    case EINVAL:
      return "EINVAL";
    case EOVERFLOW:
      return "EOVERFLOW";
    default:
      return "UNKNOWN";
  }
}

}  // namespace addon::platform
