// Removing a folder's contents relative to its open descriptor: every name
// is unlinked in the folder that holds it (unlinkat), and a subfolder is
// entered only through openat with O_NOFOLLOW, so a symbolic link is removed
// as a name, never followed, and a hard link loses only the name inside.
#pragma once

namespace addon::platform {

// Removes everything inside the folder `folder_fd` holds. True when it is
// empty afterwards.
bool RemoveFolderContents(int folder_fd);

// Removes the folder `name` in `parent_fd` with everything in it, when it
// is still the folder `folder_fd` holds (else nothing is removed). True
// when the name is gone.
bool RemoveFolderTree(int parent_fd, const char* name, int folder_fd);

}  // namespace addon::platform
