// Facts of the ZIP format that more than one reader needs: the local header's
// signature and fixed size, and little-endian fields.
#pragma once

#include <cstdint>

namespace addon {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint64_t kLocalHeaderSize = 30;

// The `count`-byte little-endian number at `bytes` (count at most 8).
inline std::uint64_t ReadLittleEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace addon
