#include "platform/posix/tree_removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace addon::platform {
namespace {

// The names in the folder, read through a description of their own, so the
// folder's descriptor keeps its offset.
bool NamesIn(int folder_fd, std::vector<std::string>& names) {
  const int list_fd = openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return false;
  DIR* const listing = fdopendir(list_fd);
  if (listing == nullptr) {
    ::close(list_fd);
    return false;
  }
  while (const dirent* entry = readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(listing);
  return true;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the subfolder `name` of `folder_fd` with its contents. It is
// entered without following a link; a folder whose owner may not change it
// is opened up first, which only the folder's owner can do anyway.
bool RemoveSubfolder(int folder_fd, const char* name) {
  const int child = openat(folder_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (child < 0) {
    // Gone meanwhile, or swapped for something that is no folder: removed
    // as a name.
    return errno == ENOENT || unlinkat(folder_fd, name, 0) == 0 || errno == ENOENT;
  }
  struct stat status;
  if (fstat(child, &status) == 0 && (status.st_mode & S_IRWXU) != S_IRWXU) {
    fchmod(child, status.st_mode | S_IRWXU);
  }
  const bool emptied = RemoveFolderContents(child);
  ::close(child);
  if (!emptied) return false;
  return unlinkat(folder_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace

bool RemoveFolderContents(int folder_fd) {
  std::vector<std::string> names;
  if (!NamesIn(folder_fd, names)) return false;
  bool removed = true;
  for (const std::string& name : names) {
    if (unlinkat(folder_fd, name.c_str(), 0) == 0 || errno == ENOENT) continue;
    // Linux answers EISDIR for a folder, POSIX allows EPERM.
    if (errno != EISDIR && errno != EPERM) {
      removed = false;
      continue;
    }
    if (!RemoveSubfolder(folder_fd, name.c_str())) removed = false;
  }
  return removed;
}

bool RemoveFolderTree(int parent_fd, const char* name, int folder_fd) {
  struct stat held;
  struct stat named;
  if (fstat(folder_fd, &held) != 0) return false;
  if (fstatat(parent_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!SameFile(held, named)) return false;
  if ((held.st_mode & S_IRWXU) != S_IRWXU) fchmod(folder_fd, held.st_mode | S_IRWXU);
  if (!RemoveFolderContents(folder_fd)) return false;
  return unlinkat(parent_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace addon::platform
