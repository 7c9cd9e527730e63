// Windows output folders over a folder handle that the caller opened.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"
#include "platform/win32/win32_handle.h"

namespace addon::platform {

// An output folder over the open folder `handle` (which it takes over),
// whose path is `path`: the path is only looked at, never written through.
std::unique_ptr<OutputFolder> OutputFolderOnHandle(Win32Handle handle, std::string path);

}  // namespace addon::platform
