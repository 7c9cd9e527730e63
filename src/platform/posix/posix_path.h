// Narrow paths reach this layer in the Windows form, where "\" separates
// folders as "/" does; here only "/" does, so it is put in their place.
#pragma once

#include <algorithm>
#include <string>

namespace addon::platform {

inline std::string ToPosixPath(std::string path) {
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

}  // namespace addon::platform
