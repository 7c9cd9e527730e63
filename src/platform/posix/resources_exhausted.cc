#include "platform/resources_exhausted.h"

#include <cerrno>
#include <cstring>

namespace addon::platform {

void ThrowIfExhausted(int error, const char* syscall) {
  const char* name = nullptr;
  switch (error) {
    case EMFILE:
      name = "EMFILE";
      break;
    case ENFILE:
      name = "ENFILE";
      break;
    case ENOSPC:
      name = "ENOSPC";
      break;
    case EDQUOT:
      name = "EDQUOT";
      break;
    case ENOMEM:
      name = "ENOMEM";
      break;
    default:
      return;
  }
  throw ResourcesExhausted(SystemCause{
      name, error, syscall, std::string(name) + ": " + std::strerror(error) + ", " + syscall});
}

}  // namespace addon::platform
