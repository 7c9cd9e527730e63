#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "platform/posix/posix_path.h"

namespace addon::platform {

PathKind KindOfPath(const std::string& path) {
  struct stat status;
  if (stat(ToPosixPath(path).c_str(), &status) != 0) return PathKind::kMissing;
  if (S_ISDIR(status.st_mode)) return PathKind::kFolder;
  if (S_ISREG(status.st_mode)) return PathKind::kFile;
  return PathKind::kOther;
}

bool CanWriteTo(const std::string& path) { return access(ToPosixPath(path).c_str(), W_OK) == 0; }

bool MakeFolder(const std::string& path) { return mkdir(ToPosixPath(path).c_str(), 0777) == 0; }

// Any component is a name of its own here; "/" never reaches this far.
bool RefusesName(std::string_view) { return false; }

}  // namespace addon::platform
