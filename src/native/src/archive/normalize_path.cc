#include <algorithm>

#include "archive/path_helpers.h"
#include "archive/path_separator.h"

namespace addon {
namespace {

void DropLeadingCurrentFolder(std::string& path) {
  while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
}

// The first character is never merged, so a path that begins with a run of
// slashes keeps two of them (a network path keeps its form).
void CollapseSlashRuns(std::string& path) {
  for (std::size_t at = path.find("//", 1); at != std::string::npos; at = path.find("//", at)) {
    path.erase(at, 1);
  }
}

void CollapseCurrentFolderSegments(std::string& path) {
  for (std::size_t at = path.find("/./"); at != std::string::npos; at = path.find("/./", at)) {
    path.erase(at, 2);
  }
}

// Removes "segment/.." pairs from the end; a segment that is itself ".." is
// stepped over, and the first segment always stays.
void CollapseParentSegments(std::string& path) {
  std::size_t limit = path.size();
  while (path.size() >= 4) {
    const std::size_t dots = path.rfind("/../", limit);
    if (dots == std::string::npos || dots == 0) return;
    const std::size_t slash = path.rfind('/', dots - 1);
    if (slash == std::string::npos) return;
    if (path.compare(slash, 4, "/../") == 0) {
      limit = slash;
      continue;
    }
    path.erase(slash, dots + 3 - slash);  // keep the "/" after the ".."
    limit = path.size();
  }
}

}  // namespace

std::string NormalizePath(std::string path) {
  std::replace(path.begin(), path.end(), PathSeparator, '/');
  DropLeadingCurrentFolder(path);
  CollapseSlashRuns(path);
  CollapseCurrentFolderSegments(path);
  CollapseParentSegments(path);
  return path;
}

}  // namespace addon
