// Base64: the text of any bytes has the RFC 4648 length and alphabet, "="
// only as the padding that the length asks for, zero bits in what the last
// character leaves over, and decodes back to the bytes. Every vector path
// that the processor has writes the portable path's text. Appending keeps
// what the text held before.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "signing/base64.h"

namespace {

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

[[noreturn]] void Breach(const char* what, std::string_view text) {
  std::fprintf(stderr, "Base64: %s: %.*s\n", what, static_cast<int>(text.size()), text.data());
  std::abort();
}

// Decodes `text`, which must be canonical: complete groups of four, padding
// only at the end, unused bits zero.
std::string Decode(std::string_view text) {
  if (text.size() % 4 != 0) Breach("length is not a multiple of 4", text);
  std::string bytes;
  for (std::size_t group = 0; group < text.size(); group += 4) {
    const bool last = group + 4 == text.size();
    std::uint32_t bits = 0;
    int padding = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = text[group + i];
      if (c == '=') {
        if (!last || i < 2) Breach("\"=\" inside the text", text);
        ++padding;
        bits <<= 6;
        continue;
      }
      if (padding > 0) Breach("a character after \"=\"", text);
      const std::size_t value = kAlphabet.find(c);
      if (value == std::string_view::npos) Breach("a character outside the alphabet", text);
      bits = (bits << 6) | static_cast<std::uint32_t>(value);
    }
    const char group_bytes[3] = {static_cast<char>(bits >> 16), static_cast<char>(bits >> 8),
                                 static_cast<char>(bits)};
    const int kept = 3 - padding;
    for (int i = kept; i < 3; ++i) {
      if (group_bytes[i] != 0) Breach("leftover bits are not zero", text);
    }
    bytes.append(group_bytes, static_cast<std::size_t>(kept));
  }
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = addon::Base64Encode(data, static_cast<std::uint32_t>(size));

  if (text.size() != 4 * ((size + 2) / 3)) Breach("wrong length", text);
  if (Decode(text) != bytes) Breach("does not decode to the input", text);
  if (addon::Base64Encode(bytes) != text) Breach("the string_view form differs", text);

  std::string portable(addon::Base64Length(size), '\0');
  addon::WriteBase64(data, size, portable.data(), addon::Base64Path::kPortable);
  if (portable != text) Breach("the portable path differs", portable);
  for (addon::Base64Path path :
       {addon::Base64Path::kSsse3, addon::Base64Path::kAvx2, addon::Base64Path::kVbmi}) {
    if (!addon::Base64PathAvailable(path)) continue;
    // One byte more than the text, to catch a write past its end.
    std::string vector(addon::Base64Length(size) + 1, '#');
    const char* end = addon::WriteBase64(data, size, vector.data(), path);
    if (end != vector.data() + portable.size() || vector.back() != '#' ||
        vector.compare(0, portable.size(), portable) != 0) {
      Breach(path == addon::Base64Path::kVbmi   ? "the VBMI path differs"
             : path == addon::Base64Path::kAvx2 ? "the AVX2 path differs"
                                                : "the SSSE3 path differs",
             vector);
    }
  }

  // The first bytes, up to a length the input's first byte picks, stand for
  // text already in the string; the rest is appended in two pieces.
  const std::size_t prefix_size = size == 0 ? 0 : data[0] % (size + 1);
  const std::string prefix(bytes.substr(0, prefix_size));
  const std::string_view rest = bytes.substr(prefix_size);
  const std::size_t split = rest.size() / 6 * 3;  // half the whole groups
  std::string appended = prefix;
  addon::AppendBase64(appended, rest.substr(0, split));
  addon::AppendBase64(appended, reinterpret_cast<const unsigned char*>(rest.data()) + split,
                      static_cast<std::uint32_t>(rest.size() - split));
  if (appended != prefix + addon::Base64Encode(rest)) Breach("appending differs", appended);
  return 0;
}
