#include "archive/path_helpers.h"
#include "archive/path_separator.h"

namespace addon {

std::string ParentFolderOf(std::string_view path) {
  const char separators[] = {PathSeparator, '/', '\0'};
  const std::size_t last = path.find_last_of(separators);
  if (last == std::string_view::npos) return {};
  return std::string(path.substr(0, last));
}

}  // namespace addon
