#include "signing/base64.h"

#include <array>
#include <cstring>

namespace addon {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every 12-bit value mapped to its two alphabet characters, so a group of
// three bytes takes two lookups instead of four. Built from kAlphabet at
// compile time.
struct CharPairs {
  std::array<char, 2 * 4096> chars{};
  constexpr CharPairs() {
    for (int value = 0; value < 4096; ++value) {
      chars[2 * value] = kAlphabet[value >> 6];
      chars[2 * value + 1] = kAlphabet[value & 0x3F];
    }
  }
};
constexpr CharPairs kPairs;

inline void PutPair(char* out, std::uint32_t value) {
  std::memcpy(out, &kPairs.chars[2 * value], 2);
}

}  // namespace

void AppendBase64(std::string& text, const unsigned char* bytes, std::uint32_t count) {
  const std::size_t start = text.size();
  text.resize(start + 4 * ((static_cast<std::size_t>(count) + 2) / 3));
  char* out = text.data() + start;
  const unsigned char* in = bytes;
  for (std::uint32_t groups = count / 3; groups > 0; --groups, in += 3, out += 4) {
    const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    PutPair(out, group >> 12);
    PutPair(out + 2, group & 0xFFF);
  }
  const std::uint32_t rest = count % 3;
  if (rest > 0) {
    // The missing bytes of the last group count as zero; their characters
    // become "=".
    const std::uint32_t b0 = in[0];
    const std::uint32_t b1 = rest == 2 ? in[1] : 0;
    out[0] = kAlphabet[b0 >> 2];
    out[1] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    out[2] = rest == 2 ? kAlphabet[(b1 & 0x0F) << 2] : '=';
    out[3] = '=';
  }
}

std::string Base64Encode(const unsigned char* bytes, std::uint32_t count) {
  std::string text;
  AppendBase64(text, bytes, count);
  return text;
}

}  // namespace addon
