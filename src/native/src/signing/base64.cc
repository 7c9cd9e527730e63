#include "signing/base64.h"

namespace addon {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string Base64Encode(const unsigned char* bytes, std::uint32_t count) {
  // The output is sized once and filled group by group.
  std::string text(4 * ((static_cast<std::size_t>(count) + 2) / 3), '\0');
  char* out = text.data();
  std::uint32_t i = 0;
  for (; count - i >= 3; i += 3) {
    const unsigned b0 = bytes[i], b1 = bytes[i + 1], b2 = bytes[i + 2];
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    *out++ = kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
    *out++ = kAlphabet[b2 & 0x3F];
  }
  const std::uint32_t rest = count - i;
  if (rest > 0) {
    const unsigned b0 = bytes[i];
    const unsigned b1 = rest == 2 ? bytes[i + 1] : 0;
    *out++ = kAlphabet[b0 >> 2];
    *out++ = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    *out++ = rest == 2 ? kAlphabet[(b1 & 0x0F) << 2] : '=';
    *out++ = '=';
  }
  return text;
}

}  // namespace addon
