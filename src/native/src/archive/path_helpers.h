// Path operations of the entry writer, on narrow paths as bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace addon {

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

// True for a relative name that could reach outside the target folder: it
// begins with "/" or "\", names a drive ("C:..."), or has a ".." component.
bool LeavesTargetFolder(std::string_view relative_name);

// Gives the file the entry's DOS date-time as its modification time; a value
// that is no date-time, or a file that can't be changed, is left alone.
void RestoreFileTime(const std::string& path, std::uint32_t dos_date_time);

}  // namespace addon
