// Standard Base64 (RFC 4648 section 4): the "+/" alphabet, "=" padding, no
// line breaks. Whole groups of three bytes go through the fastest vector path
// of the processor (base64_vector.h), the rest through the portable code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "signing/base64_vector.h"

namespace addon {

// The number of characters of the Base64 text of `count` bytes; written so
// that it cannot overflow where the result fits in std::size_t.
constexpr std::size_t Base64Length(std::size_t count) { return 4 * (count / 3 + (count % 3 != 0)); }

// Writes the Base64 text of `count` bytes to `out`, which has room for
// Base64Length(count) characters, and returns the end of the text.
char* WriteBase64(const unsigned char* bytes, std::size_t count, char* out);
// The same on a path of the caller's choice, one that Base64PathAvailable()
// accepts: the tests and the fuzzer compare the paths with it.
char* WriteBase64(const unsigned char* bytes, std::size_t count, char* out, Base64Path path);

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
