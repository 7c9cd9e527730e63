#include <algorithm>

#include "archive/path_helpers.h"
#include "archive/path_separator.h"
#include "archive/unzipper.h"

namespace addon {
namespace {

const std::string& RelativeNameOf(const ArchiveEntry& entry, const EntryNameMap& names) {
  const auto renamed = names.find(entry.name);
  return renamed == names.end() ? entry.name : renamed->second;
}

std::string OutputPathOf(const std::string& target_folder, std::string relative_name) {
  // "\" separates folders in the names of packages made on Windows.
  std::replace(relative_name.begin(), relative_name.end(), PathSeparator, '/');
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
