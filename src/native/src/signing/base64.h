// Standard Base64 (RFC 4648 section 4): the "+/" alphabet, "=" padding, no
// line breaks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace addon {

std::string Base64Encode(const unsigned char* bytes, std::uint32_t count);

inline std::string Base64Encode(std::string_view bytes) {
  return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace addon
