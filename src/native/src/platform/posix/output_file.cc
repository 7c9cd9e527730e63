// POSIX files carry no sharing modes: any file opened here can be read and
// written by other processes meanwhile.
#include <fstream>

#include "platform/file_system.h"
#include "platform/posix/posix_path.h"

namespace addon::platform {

std::unique_ptr<std::streambuf> OpenSharedOutputFile(const std::string& path) {
  auto file = std::make_unique<std::filebuf>();
  if (file->open(ToPosixPath(path), std::ios::out | std::ios::binary | std::ios::trunc) ==
      nullptr) {
    return nullptr;
  }
  return file;
}

}  // namespace addon::platform
