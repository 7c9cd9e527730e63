// Reads and writes of an open descriptor, whole (at a position, or at its
// own): the system may hand over fewer bytes than asked for, or be
// interrupted, and both are continued here. The package reader, the
// package's private copy and the output folder's files share them.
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

// Writes all `size` bytes at the descriptor's own position; true once they
// are written. `written`, where given, counts the bytes that reached it.
inline bool WriteFully(int fd, const char* data, std::size_t size,
                       std::uint64_t* written = nullptr) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    data += put;
    size -= static_cast<std::size_t>(put);
    if (written != nullptr) *written += static_cast<std::uint64_t>(put);
  }
  return true;
}

}  // namespace addon::platform
