// Owns the unzip library's handle of an open package.
#pragma once

#include <unzip.h>

#include <memory>
#include <type_traits>

namespace addon {

struct UnzipCloser {
  void operator()(unzFile file) const { unzClose(file); }
};

using UnzipHandle = std::unique_ptr<std::remove_pointer_t<unzFile>, UnzipCloser>;

}  // namespace addon
