// The system ran out of something that a new folder or file needs: file
// descriptors (handles), inodes, disk space, quota, memory. Unlike a name in
// the way or a refused name, that is no reason to skip the entry: it would
// meet every entry after it too, and an extraction that skipped them would
// report as done what it did not write. The output folders throw it where a
// folder or a file is made; the walk turns it into the entry's failure.
#pragma once

#include <stdexcept>
#include <utility>

#include "common/failure.h"

namespace addon::platform {

class ResourcesExhausted : public std::runtime_error {
 public:
  explicit ResourcesExhausted(SystemCause cause)
      : std::runtime_error(cause.message), cause_(std::move(cause)) {}
  const SystemCause& cause() const noexcept { return cause_; }

 private:
  SystemCause cause_;
};

// Throws ResourcesExhausted when `error` (errno on POSIX, a Windows error
// code on Windows), met by `syscall`, is one of running out; else returns.
void ThrowIfExhausted(int error, const char* syscall);

}  // namespace addon::platform
