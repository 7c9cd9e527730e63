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

// The portable path: two lookups per group of three bytes, then the last
// group with its padding.
char* WritePortable(const unsigned char* in, std::size_t count, char* out) {
  for (std::size_t groups = count / 3; groups > 0; --groups, in += 3, out += 4) {
    const std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    PutPair(out, group >> 12);
    PutPair(out + 2, group & 0xFFF);
  }
  const std::size_t rest = count % 3;
  if (rest > 0) {
    // The missing bytes of the last group count as zero; their characters
    // become "=".
    const std::uint32_t b0 = in[0];
    const std::uint32_t b1 = rest == 2 ? in[1] : 0;
    out[0] = kAlphabet[b0 >> 2];
    out[1] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    out[2] = rest == 2 ? kAlphabet[(b1 & 0x0F) << 2] : '=';
    out[3] = '=';
    out += 4;
  }
  return out;
}

// Below one step of the narrowest vector path, the call is not worth it.
constexpr std::size_t kShortestVectorInput = 16;

}  // namespace

char* WriteBase64(const unsigned char* bytes, std::size_t count, char* out, Base64Path path) {
  if (count >= kShortestVectorInput && path != Base64Path::kPortable) {
    const std::size_t taken = EncodeBase64Groups(path, bytes, count, out);
    bytes += taken;
    count -= taken;
    out += taken / 3 * 4;
  }
  return WritePortable(bytes, count, out);
}

char* WriteBase64(const unsigned char* bytes, std::size_t count, char* out) {
  return WriteBase64(bytes, count, out,
                     count >= kShortestVectorInput ? FastestBase64Path() : Base64Path::kPortable);
}

void AppendBase64(std::string& text, const unsigned char* bytes, std::uint32_t count) {
  const std::size_t start = text.size();
  text.resize(start + Base64Length(count));
  WriteBase64(bytes, count, text.data() + start);
}

std::string Base64Encode(const unsigned char* bytes, std::uint32_t count) {
  std::string text;
  AppendBase64(text, bytes, count);
  return text;
}

}  // namespace addon
