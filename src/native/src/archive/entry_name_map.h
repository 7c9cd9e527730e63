// Stored entry names to the names under which they are written in the
// target folder. std::string orders its characters as unsigned bytes.
#pragma once

#include <map>
#include <string>

namespace addon {

using EntryNameMap = std::map<std::string, std::string>;

}  // namespace addon
