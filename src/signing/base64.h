// Standard Base64 (RFC 4648 section 4): the "+/" alphabet, "=" padding, no
// line breaks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace addon {

// Appends the Base64 text of `count` bytes to `text`.
void AppendBase64(std::string& text, const unsigned char* bytes, std::uint32_t count);

std::string Base64Encode(const unsigned char* bytes, std::uint32_t count);

inline std::string Base64Encode(std::string_view bytes) {
  return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                      static_cast<std::uint32_t>(bytes.size()));
}

inline void AppendBase64(std::string& text, std::string_view bytes) {
  AppendBase64(text, reinterpret_cast<const unsigned char*>(bytes.data()),
               static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace addon
