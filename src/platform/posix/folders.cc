#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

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

std::size_t MostHeldFolders() {
  constexpr std::size_t kFewest = 16;
  constexpr std::size_t kMost = 4096;
  struct rlimit limit;
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMost;
  // A quarter of the limit: 256 of the common 1024.
  const auto share = static_cast<std::size_t>(std::min<rlim_t>(limit.rlim_cur / 4, kMost));
  return std::max(share, kFewest);
}

// Any component is a name of its own here; "/" never reaches this far.
bool RefusesName(std::string_view) { return false; }

}  // namespace addon::platform
