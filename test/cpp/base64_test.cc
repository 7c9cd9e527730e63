#include "signing/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace addon {
namespace {

struct Vector {
  std::string input;
  std::string expected;
};

TEST(Base64Encode, MatchesRfc4648Vectors) {
  const Vector vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const Vector& v : vectors) EXPECT_EQ(Base64Encode(v.input), v.expected) << v.input;
}

TEST(Base64Encode, PadsShortGroupsAndUsesTheStandardAlphabet) {
  // Bytes chosen so that every sextet value 62 and 63 appears ("+" and "/").
  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {std::string("\xfb", 1), "+w=="},
      {std::string("\xfb\xff", 2), "+/8="},
      {std::string("\xfb\xff\xbf", 3), "+/+/"},
      {std::string("\x00", 1), "AA=="},
  };
  for (const auto& c : cases) EXPECT_EQ(Base64Encode(c.input), c.expected);
}

TEST(Base64Encode, EncodesZeroBytesAndWhatFollowsThem) {
  const std::string input("a\0b\0\0c", 6);
  EXPECT_EQ(Base64Encode(input), "YQBiAABj");
}

TEST(Base64Encode, WritesOneUnbrokenLineForLongInputs) {
  const struct {
    std::size_t length;
    std::size_t encoded;
  } cases[] = {{20, 28}, {57, 76}, {76, 104}, {1000, 1336}};
  for (const auto& c : cases) {
    std::string input(c.length, '\0');
    for (std::size_t i = 0; i < c.length; ++i) input[i] = static_cast<char>(i * 37 + 11);
    const std::string text = Base64Encode(input);
    EXPECT_EQ(text.size(), c.encoded) << c.length;
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    EXPECT_EQ(text.find('='),
              c.length % 3 == 0 ? std::string::npos : c.encoded - (3 - c.length % 3));
  }
}

TEST(Base64Encode, MatchesAReferenceOnEveryByteValue) {
  // A slow bit-by-bit encoder as the reference, over all 256 byte values at
  // every alignment within a group.
  auto reference = [](const std::string& in) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned bits = 0, value = 0;
    for (unsigned char c : in) {
      value = (value << 8) | c;
      bits += 8;
      while (bits >= 6) {
        bits -= 6;
        out += alphabet[(value >> bits) & 0x3F];
      }
    }
    if (bits > 0) out += alphabet[(value << (6 - bits)) & 0x3F];
    while (out.size() % 4 != 0) out += '=';
    return out;
  };
  for (int shift = 0; shift < 3; ++shift) {
    std::string input(shift, 'x');
    for (int b = 0; b < 256; ++b) input += static_cast<char>(b);
    EXPECT_EQ(Base64Encode(input), reference(input)) << shift;
  }
}

}  // namespace
}  // namespace addon
