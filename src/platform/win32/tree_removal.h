// Removing a folder's contents relative to its open handle. Every name is
// opened in the folder that holds it (relative_files.h) with
// FILE_OPEN_REPARSE_POINT and deleted through that handle, so a junction or
// a symbolic link is removed as a name, never entered, and a hard link
// loses only the name inside. The folder's path is only looked at: Wine
// shows a link of the host's file system only in a lookup by name.
#pragma once

#include <string>

#include "platform/win32/win32_handle.h"

namespace addon::platform {

// Removes everything inside `folder`, whose path is `path`. True when it is
// empty afterwards.
bool RemoveFolderContents(HANDLE folder, const std::wstring& path);

// True when every name below `folder` could be deleted now: none is held
// open by anyone without delete sharing.
bool FolderContentsRemovable(HANDLE folder, const std::wstring& path);

// Marks the open file or folder (its handle has DELETE access) to go when
// its last handle closes; a read-only file is made writable first.
bool MarkForDeletion(HANDLE handle);

// The wide form of a narrow path, in the ANSI code page.
std::wstring WidePath(const std::string& narrow);

}  // namespace addon::platform
