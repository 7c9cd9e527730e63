// Facts of the ZIP format that more than one reader needs: the local header's
// signature and fixed size, the compression methods, and little-endian fields.
#pragma once

#include <cstdint>

namespace addon {

inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
inline constexpr std::uint64_t kLocalHeaderSize = 30;

// The methods a directory record names.
inline constexpr std::uint16_t kStoredMethod = 0;
inline constexpr std::uint16_t kDeflatedMethod = 8;
// WinZip AES: the entry's 0x9901 extra field names the method of the data
// under the encryption.
inline constexpr std::uint16_t kAesMethod = 99;

// Whether EntryDataReader reads data of `method`: stored or deflated.
inline constexpr bool IsReadableMethod(std::uint16_t method) {
  return method == kStoredMethod || method == kDeflatedMethod;
}

// The `count`-byte little-endian number at `bytes` (count at most 8).
inline std::uint64_t ReadLittleEndian(const unsigned char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace addon
