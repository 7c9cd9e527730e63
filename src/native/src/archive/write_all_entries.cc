#include "archive/path_helpers.h"
#include "archive/unzipper.h"

namespace addon {
namespace {

const std::string& RelativeNameOf(const ArchiveEntry& entry, const EntryNameMap& names) {
  const auto renamed = names.find(entry.name);
  return renamed == names.end() ? entry.name : renamed->second;
}

// The name goes to the file system as it is: "\" and "/" both separate
// folders in narrow paths (the platform layer sees to that where the system
// itself does not).
std::string OutputPathOf(const std::string& target_folder, const std::string& relative_name) {
  if (target_folder.empty()) return relative_name;
  return target_folder + "/" + relative_name;
}

}  // namespace

bool Unzipper::WriteAllEntries(const std::string& target_folder, const EntryNameMap& names) {
  // Each entry is reached again by its directory position, so every entry is
  // written with its own data (two of the same name: the later one stays) and
  // the walk is linear in the number of entries.
  for (const ArchiveEntry& entry : ListEntries()) {
    if (!GoToEntry(entry)) continue;
    const std::string& relative_name = RelativeNameOf(entry, names);
    if (LeavesTargetFolder(relative_name)) continue;
    WriteEntry(entry, OutputPathOf(target_folder, relative_name));
  }
  return true;
}

}  // namespace addon
