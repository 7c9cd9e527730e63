/*
 * Cleans up, splits and converts path text, and asks the platform layer only to convert text, look
 * at paths and make folders. NormalizePath runs small in-place edits whose order matters, and
 * CreateFolderTree uses it before climbing with ParentFolderOf. The two splitting functions scan a
 * name component by component on borrowed views. They are independent: splitting keeps a ".." as
 * an ordinary component, and LeavesTargetFolder is what reports it. No state is kept between
 * calls.
 */
#include "archive/extraction_paths.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "common/failure.h"
#include "platform/file_system.h"

namespace addon {
namespace {

// The closing zero is needed because the find calls take this array as a C string.
constexpr char kSeparators[] = {PathSeparator, '/', '\0'};

template <typename Text>
Text UpToFirstZero(Text text) {
  return text.substr(0, text.find(typename Text::value_type{0}));
}

[[noreturn]] void FailPathText(const char* message) {
  std::cerr << message << std::flush;
  throw Failure(failure_code::kPathText, message);
}

void DropLeadingCurrentFolder(std::string& path) {
  while (path.compare(0, 2, "./") == 0) path.erase(0, 2);
}

// The first character is never merged, so a path that begins with a run of
// slashes keeps two of them (a network path keeps its form).
void CollapseSlashRuns(std::string& path) {
  // The search resumes at the same index, so longer runs shrink fully: "a///b" becomes "a//b",
  // then "a/b".
  for (std::size_t at = path.find("//", 1); at != std::string::npos; at = path.find("//", at)) {
    path.erase(at, 1);
  }
}

void CollapseCurrentFolderSegments(std::string& path) {
  for (std::size_t at = path.find("/./"); at != std::string::npos; at = path.find("/./", at)) {
    path.erase(at, 2);
  }
}

// Removes "segment/.." pairs from the end; a segment that is itself ".." is
// stepped over, and the first segment always stays.
void CollapseParentSegments(std::string& path) {
  // With "a/b/../../c" the last "/../" follows another "..", so the limit moves left; "b/.." goes
  // first, giving "a/../c", where the first segment stops the work.
  std::size_t limit = path.size();
  while (path.size() >= 4) {
    const std::size_t dots = path.rfind("/../", limit);
    if (dots == std::string::npos || dots == 0) return;
    const std::size_t slash = path.rfind('/', dots - 1);
    if (slash == std::string::npos) return;
    if (path.compare(slash, 4, "/../") == 0) {
      limit = slash;
      continue;
    }
    path.erase(slash, dots + 3 - slash);  // keep the "/" after the ".."
    // Searching restarts from the end because a ".." stepped over earlier may now follow an
    // ordinary segment.
    limit = path.size();
  }
}

bool IsWritableFolder(const std::string& path) {
  return platform::KindOfPath(path) == platform::PathKind::kFolder && platform::CanWriteTo(path);
}

// A file counts as present, so it ends the climb in CreateFolderTree just as a folder does.
bool IsMissing(const std::string& path) {
  const platform::PathKind kind = platform::KindOfPath(path);
  return kind != platform::PathKind::kFolder && kind != platform::PathKind::kFile;
}

}  // namespace

std::wstring Utf8ToWide(std::string_view utf8) {
  std::optional<std::wstring> wide = platform::WideFromUtf8(UpToFirstZero(utf8));
  if (!wide) FailPathText(kUtf8ToWideFailure);
  return std::move(*wide);
}

std::string WideToNarrow(std::wstring_view wide) {
  std::optional<std::string> narrow = platform::NarrowFromWide(UpToFirstZero(wide));
  if (!narrow) FailPathText(kWideToNarrowFailure);
  return std::move(*narrow);
}

std::string ParentFolderOf(std::string_view path) {
  const std::size_t last = path.find_last_of(kSeparators);
  if (last == std::string_view::npos) return {};
  return std::string(path.substr(0, last));
}

// Separators are unified first because the later steps look only for "/". Slash runs go before
// "/./", so "a/.//b" ends as "a/b", and "/./" goes before "..", or "a/b/./../c" would lose its "."
// instead of "b".
std::string NormalizePath(std::string path) {
  std::replace(path.begin(), path.end(), PathSeparator, '/');
  DropLeadingCurrentFolder(path);
  CollapseSlashRuns(path);
  CollapseCurrentFolderSegments(path);
  CollapseParentSegments(path);
  return path;
}

bool CreateFolderTree(const std::string& path) {
  if (IsWritableFolder(path)) return true;
  const std::string folder = NormalizePath(path);

  // Missing ancestors are collected walking up and made walking down, so a
  // deep name costs no recursion. Each parent is strictly shorter, so the
  // walk ends.
  std::vector<std::string> missing_ancestors;
  // If only "a" exists, "a/b/c" collects "a/b"; an empty parent means the start of the path was
  // reached.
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

// The parts are views into `name`, whose text must outlive them. "a/./b//c.txt" gives folders "a"
// and "b", file "c.txt" and parent "a/./b/".
RelativeNameParts SplitRelativeName(std::string_view name) {
  RelativeNameParts parts;
  const std::size_t last = name.find_last_of(kSeparators);
  parts.parent = last == std::string_view::npos ? std::string_view() : name.substr(0, last);
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of(kSeparators, start);
    const std::string_view component =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end == std::string_view::npos) {
      if (component != ".") parts.file = component;
      return parts;
    }
    if (!component.empty() && component != ".") parts.folders.push_back(component);
    // After a final separator this equals the name's size, which substr accepts, giving an empty
    // last component.
    start = end + 1;
  }
}

bool LeavesTargetFolder(std::string_view name) {
  if (!name.empty() && (name[0] == '/' || name[0] == PathSeparator)) return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of(kSeparators, start);
    const std::string_view component =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Whole components are compared, so "a..b" passes while "a/../b" is reported even though it
    // would resolve inside.
    if (component == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace addon
