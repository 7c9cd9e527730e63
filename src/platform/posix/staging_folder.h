// POSIX staging folders with a choice of which renameat2 flags are used, so
// that the fallbacks for file systems without them can be run anywhere.
#pragma once

#include <memory>
#include <string>

#include "platform/staging_folder.h"

namespace addon::platform {

struct RenameFlags {
  bool no_replace = true;  // RENAME_NOREPLACE, else mkdirat and rename over the empty claim
  bool exchange = true;    // RENAME_EXCHANGE, else the old folder aside and the new one in
};

// OpenTargetParent(target) with the flags given; where the file system
// refuses a flag (EINVAL), its fallback is used anyway.
std::unique_ptr<TargetParent> OpenTargetParent(const std::string& target, RenameFlags flags);

}  // namespace addon::platform
