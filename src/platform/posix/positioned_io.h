// Reads and writes at a position of an open descriptor, whole: the system may
// hand over fewer bytes than asked for, or be interrupted, and both are
// continued here. The package reader and the package's private copy share
// them.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

namespace addon::platform {

// The bytes read from `offset` (fewer at the end of the file), or -1 on a
// failure of the system.
inline std::int64_t ReadFullyAt(int fd, std::uint64_t offset, unsigned char* buffer,
                                std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t got = pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

// True once all `size` bytes are written at `offset`.
inline bool WriteFullyAt(int fd, std::uint64_t offset, const unsigned char* bytes,
                         std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = pwrite(fd, bytes + done, size - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    done += static_cast<std::size_t>(put);
  }
  return true;
}

}  // namespace addon::platform
