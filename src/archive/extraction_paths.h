// The paths of an extraction, on narrow paths as bytes: the text conversions
// that turn a script's UTF-8 path into the narrow encoding, the folder
// helpers, and the rule that keeps entry names inside the target folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace addon {

// The module's own separator; "/" is accepted beside it wherever paths are split.
inline constexpr char PathSeparator = '\\';

inline constexpr char kUtf8ToWideFailure[] = "Could not do anything useful.";
inline constexpr char kWideToNarrowFailure[] = "Could not convert arguments to utf8.";

// The two steps from a script's UTF-8 path to the narrow encoding that the
// reader and the file system take. Both work on zero-terminated text, so a
// path ends at its first zero character. A failure is written to standard
// error and thrown as Failure kPathText with the same text: the extraction
// never goes on with an unknown path.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToNarrow(std::wstring_view wide);

// Everything before the last "\" or "/" ("a/b/c.txt" -> "a/b", "a/b/" ->
// "a/b"); empty when there is none.
std::string ParentFolderOf(std::string_view path);

// The folder form used to make folders: "\" becomes "/", leading "./" go,
// runs of "/" collapse (except two at the very start), "/./" collapse, and a
// segment followed by "/../" is removed, though never the first segment.
std::string NormalizePath(std::string path);

// Makes the folder and its missing ancestors, outermost first. True when the
// folder exists and is writable, or was made by this call.
bool CreateFolderTree(const std::string& path);

// A relative name split at "/" and "\": the folders it passes through and
// the file it names, empty components and "." left out. A name that ends in
// a separator (or in ".") names a folder: `file` is then empty.
struct RelativeNameParts {
  std::vector<std::string_view> folders;
  std::string_view file;
  std::string_view parent;  // the name up to its last separator, as stored
};
RelativeNameParts SplitRelativeName(std::string_view relative_name);

// True for a relative name that could reach outside the target folder: it
// begins with "/" or "\", names a drive ("C:..."), or has a ".." component.
bool LeavesTargetFolder(std::string_view relative_name);

}  // namespace addon
