// POSIX output folders with a choice of how their new files start, so that
// both ways can be run on one system.
#pragma once

#include <memory>
#include <string>

#include "platform/file_system.h"

namespace addon::platform {

enum class NewFiles {
  // Nameless (O_TMPFILE), linked to their name once complete, where the file
  // system and /proc allow; else as kNamed. What OpenOutputFolder(path) does.
  kNamelessWhereOffered,
  // Under a temporary name of their own, renamed into place.
  kNamed,
};

std::unique_ptr<OutputFolder> OpenOutputFolder(const std::string& path, NewFiles new_files,
                                               SystemCause* error = nullptr);

// An output folder over an open folder descriptor, which it takes over
// (and closes).
std::unique_ptr<OutputFolder> OutputFolderOnDescriptor(int folder_fd);

}  // namespace addon::platform
