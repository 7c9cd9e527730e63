// The two steps that turn a script's UTF-8 path into the narrow encoding that
// the reader and the file system take. Both work on zero-terminated text, so
// a path ends at its first zero character.
#pragma once

#include <string>
#include <string_view>

namespace addon {

inline constexpr char kUtf8ToWideFailure[] = "Could not do anything useful.";
inline constexpr char kWideToNarrowFailure[] = "Could not convert arguments to utf8.";

// A failure is written to standard error and thrown as std::runtime_error
// with the same text: the extraction never goes on with an unknown path.
std::wstring Utf8ToWide(std::string_view utf8);
std::string WideToNarrow(std::wstring_view wide);

}  // namespace addon
