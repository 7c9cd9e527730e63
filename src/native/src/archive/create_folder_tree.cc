#include <vector>

#include "archive/path_helpers.h"
#include "platform/file_system.h"

namespace addon {
namespace {

bool IsWritableFolder(const std::string& path) {
  return platform::KindOfPath(path) == platform::PathKind::kFolder && platform::CanWriteTo(path);
}

bool IsMissing(const std::string& path) {
  const platform::PathKind kind = platform::KindOfPath(path);
  return kind != platform::PathKind::kFolder && kind != platform::PathKind::kFile;
}

}  // namespace

bool CreateFolderTree(const std::string& path) {
  if (IsWritableFolder(path)) return true;
  const std::string folder = NormalizePath(path);

  // Missing ancestors are collected walking up and made walking down, so a
  // deep name costs no recursion. Each parent is strictly shorter, so the
  // walk ends.
  std::vector<std::string> missing_ancestors;
  for (std::string parent = ParentFolderOf(folder); !parent.empty() && IsMissing(parent);
       parent = ParentFolderOf(parent)) {
    missing_ancestors.push_back(parent);
  }
  for (auto ancestor = missing_ancestors.rbegin(); ancestor != missing_ancestors.rend();
       ++ancestor) {
    platform::MakeFolder(*ancestor);  // a failure shows when the folder below is made
  }
  return platform::MakeFolder(folder);
}

}  // namespace addon
