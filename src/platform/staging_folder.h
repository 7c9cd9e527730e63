// A staging folder: where an all-or-nothing extraction writes a package
// before the whole folder takes the target's name in one step. It lies
// beside the target, in the same parent folder (so on the same file
// system), under a hidden name made of the target's name, a fixed marker
// and a random part: ".NAME.addon-staging-XXXXXXXX". Its owner holds it
// locked while it works (POSIX: flock on its descriptor; Windows: a handle
// without delete sharing), so a staging folder whose lock is free was left
// by a run that ended without cleaning up, and may be removed.
//
// Trees are removed one name at a time relative to their open folders,
// never following a link (a link is removed as a name, whatever it points
// at) and never leaving the tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"

namespace addon::platform {

// The fixed part of every staging folder's name, after the target's name,
// and the count of hex digits after it.
inline constexpr char kStagingMarker[] = ".addon-staging-";
inline constexpr std::size_t kStagingRandomDigits = 8;

// True when `name` is a staging folder's name of the target whose staging
// names start with `prefix` ("." + the target's name + kStagingMarker).
template <typename Text>
bool IsStagingName(const Text& name, const Text& prefix) {
  if (name.size() != prefix.size() + kStagingRandomDigits ||
      name.compare(0, prefix.size(), prefix) != 0) {
    return false;
  }
  for (std::size_t n = prefix.size(); n < name.size(); ++n) {
    const auto c = name[n];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

class StagingFolder {
 public:
  // Removes the folder and everything in it, unless it took the target's
  // name; the lock goes with it.
  virtual ~StagingFolder() = default;

  // The folder, for the walk to write into. It must be released before the
  // folder is moved into place.
  virtual std::unique_ptr<OutputFolder> OpenOutput() = 0;

  enum class Outcome {
    kDone,
    // Something stands at the target's name (create), or the target is no
    // plain folder (replace).
    kTargetExists,
    // A file inside the old folder is held open by someone, so the old
    // folder can't be moved or removed; it stays as it was (Windows).
    kTargetHeld,
    kFailed,  // the system refused; the target is as it was
  };

  // Gives the folder its final permissions and the target's name, in one
  // call that never replaces anything.
  virtual Outcome MoveIntoPlace() = 0;

  // Puts the folder in the place of the target folder, which may be
  // missing: then as MoveIntoPlace. The old tree is removed afterwards;
  // `removal_seconds` is how long that took (0 without an old tree).
  virtual Outcome ReplaceTarget(double& removal_seconds) = 0;
};

// The parent folder of a target, held open: the target is always found as
// one name in it.
class TargetParent {
 public:
  virtual ~TargetParent() = default;

  // What stands at the target's name; a link is kOther, never followed.
  virtual PathKind KindOfTarget() = 0;

  // Removes every staging folder of the target whose lock is free (those
  // left by runs that ended); live runs' folders are kept.
  virtual void RemoveLeftovers() = 0;

  // A new staging folder of the target, locked and private to its owner
  // (mode 0700 on POSIX) until it is moved into place. Null when none can be
  // made.
  virtual std::unique_ptr<StagingFolder> CreateStagingFolder() = 0;
};

// Opens the parent folder of `target` (links in its path are followed, as
// for any target folder). Null when the target has no last name of its own
// (a root, ".", "..") or the parent is no folder.
std::unique_ptr<TargetParent> OpenTargetParent(const std::string& target);

}  // namespace addon::platform
