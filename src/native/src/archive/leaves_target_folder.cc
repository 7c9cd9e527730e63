#include "archive/path_helpers.h"
#include "archive/path_separator.h"

namespace addon {

bool LeavesTargetFolder(std::string_view name) {
  if (!name.empty() && (name[0] == '/' || name[0] == PathSeparator)) return true;
  if (name.size() >= 2 && name[1] == ':') return true;
  const char separators[] = {PathSeparator, '/', '\0'};
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = name.find_first_of(separators, start);
    const std::string_view component =
        name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (component == "..") return true;
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

}  // namespace addon
