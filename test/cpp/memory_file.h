// A read-only file held in memory, for tests of the code that reads
// packages: it counts the reads that reach it and can fail from a given
// offset on, as a damaged disk would.
#pragma once

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace addon::testing {

class MemoryFile final : public platform::ReadOnlyFile {
 public:
  struct Log {
    int reads = 0;
    std::uint64_t fail_from = std::numeric_limits<std::uint64_t>::max();
  };

  MemoryFile(std::string bytes, Log& log) : bytes_(std::move(bytes)), log_(log) {}

  std::uint64_t size() const override { return bytes_.size(); }
  platform::FileIdentity identity() const override { return {}; }

  std::int64_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) override {
    ++log_.reads;
    if (offset + size > log_.fail_from) return -1;
    if (offset >= bytes_.size()) return 0;
    const std::size_t count = std::min<std::size_t>(size, bytes_.size() - offset);
    std::memcpy(buffer, bytes_.data() + offset, count);
    return static_cast<std::int64_t>(count);
  }

 private:
  std::string bytes_;
  Log& log_;
};

// Bytes that differ from one offset to the next, so a read from the wrong
// place shows.
inline std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 11)) & 0xFF);
  return bytes;
}

}  // namespace addon::testing
