// Folder queries through the C runtime's narrow-path functions, which take
// the ANSI code page and "/" and "\" alike.
#include <direct.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>

#include "platform/file_system.h"
#include "platform/windows_names.h"

namespace addon::platform {

PathKind KindOfPath(const std::string& path) {
  struct _stat64 status;
  if (_stat64(path.c_str(), &status) != 0) return PathKind::kMissing;
  if ((status.st_mode & _S_IFMT) == _S_IFDIR) return PathKind::kFolder;
  if ((status.st_mode & _S_IFMT) == _S_IFREG) return PathKind::kFile;
  return PathKind::kOther;
}

bool CanWriteTo(const std::string& path) {
  constexpr int kWriteAccess = 2;
  return _access(path.c_str(), kWriteAccess) == 0;
}

bool MakeFolder(const std::string& path) { return _mkdir(path.c_str()) == 0; }

// Handles have no limit of the C runtime's kind; the folders held are kept
// to what a large package needs.
std::size_t MostHeldFolders() { return 4096; }

bool RefusesName(std::string_view component) { return IsReservedWindowsName(component); }

}  // namespace addon::platform
