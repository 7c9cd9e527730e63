/*
 * Checks that Base64Encode gives standard Base64 text and that the encoding paths behind it agree
 * with one another. The first tests compare Base64Encode with fixed pairs, with length arithmetic
 * and with a small reference encoder. The path tests take the portable path as their reference:
 * VectorPaths picks the vector paths this processor can run, RandomBytes makes input from a fixed
 * seed, and Encoded runs one named path into a buffer sized by Base64Length.
 */
#include "signing/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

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
  // The explicit length keeps the zero bytes; built from the literal alone, the string would end
  // after "a".
  const std::string input("a\0b\0\0c", 6);
  EXPECT_EQ(Base64Encode(input), "YQBiAABj");
}

TEST(Base64Encode, WritesOneUnbrokenLineForLongInputs) {
  const struct {
    std::size_t length;
    // Four characters for each group of three bytes, a partial group counting as whole: 20 bytes
    // make 7 groups and 28 characters. 57 bytes fill exactly 76 characters, the MIME line length,
    // where a wrapping encoder would start adding breaks.
    std::size_t encoded;
  } cases[] = {{20, 28}, {57, 76}, {76, 104}, {1000, 1336}};
  for (const auto& c : cases) {
    std::string input(c.length, '\0');
    // 37 is odd, so 256 successive bytes take 256 different values.
    for (std::size_t i = 0; i < c.length; ++i) input[i] = static_cast<char>(i * 37 + 11);
    const std::string text = Base64Encode(input);
    EXPECT_EQ(text.size(), c.encoded) << c.length;
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    // Padding may stand only at the very end. 20 % 3 is 2, so one "=" at 28 - 1 = 27; 1000 % 3 is
    // 1, so two, the first at 1336 - 2 = 1334.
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
      // Older bits fall off the top of the unsigned value, which is harmless: at most 13 low bits
      // are still waiting to be written.
      value = (value << 8) | c;
      bits += 8;
      while (bits >= 6) {
        bits -= 6;
        out += alphabet[(value >> bits) & 0x3F];
      }
    }
    // One byte over leaves 2 bits and two bytes over leave 4, filled up with zeros on the right.
    // "f" (01100110) gives 011001, "Z", then 10 becomes 100000, "g", before the padding.
    if (bits > 0) out += alphabet[(value << (6 - bits)) & 0x3F];
    while (out.size() % 4 != 0) out += '=';
    return out;
  };
  for (int shift = 0; shift < 3; ++shift) {
    // The leading bytes move each value to another place in its group, and the lengths 256, 257
    // and 258 also cover the three possible endings.
    std::string input(shift, 'x');
    for (int b = 0; b < 256; ++b) input += static_cast<char>(b);
    EXPECT_EQ(Base64Encode(input), reference(input)) << shift;
  }
}

// Every vector path this processor has, beside the portable one.
std::vector<Base64Path> VectorPaths() {
  std::vector<Base64Path> paths;
  for (Base64Path path : {Base64Path::kSsse3, Base64Path::kAvx2, Base64Path::kVbmi}) {
    if (Base64PathAvailable(path)) paths.push_back(path);
  }
  return paths;
}

std::string Encoded(const std::string& bytes, Base64Path path) {
  std::string text(Base64Length(bytes.size()), '\0');
  const char* end = WriteBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                text.data(), path);
  // Ties the writer to Base64Length: the returned pointer must stand just past the last character.
  // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
  EXPECT_EQ(end, text.data() + text.size());
  return text;
}

std::string RandomBytes(std::mt19937& random, std::size_t length) {
  std::string bytes(length, '\0');
  // Keeps the low 8 bits of each draw. The standard fixes the output of mt19937 for a given seed,
  // so a failure can be repeated with the same bytes.
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

TEST(Base64Paths, FastestIsAvailableAndTheDefault) {
  EXPECT_TRUE(Base64PathAvailable(Base64Path::kPortable));
  EXPECT_TRUE(Base64PathAvailable(FastestBase64Path()));
  std::mt19937 random(3);
  const std::string bytes = RandomBytes(random, 300);
  EXPECT_EQ(Base64Encode(bytes), Encoded(bytes, FastestBase64Path()));
}

// The vector paths end their steps at different places; every length up to
// 1,000 meets each of their tails, and each text must be the portable one.
TEST(Base64Paths, MatchThePortablePathOnEveryLengthUpTo1000) {
  const std::vector<Base64Path> paths = VectorPaths();
  // Without the skip the loop over no paths would compare nothing and the test would count as
  // passed.
  if (paths.empty()) GTEST_SKIP() << "this processor has no vector path";
  std::mt19937 random(11);
  const std::string bytes = RandomBytes(random, 1000);
  for (std::size_t length = 0; length <= 1000; ++length) {
    const std::string input = bytes.substr(0, length);
    const std::string portable = Encoded(input, Base64Path::kPortable);
    for (Base64Path path : paths) {
      ASSERT_EQ(Encoded(input, path), portable)
          << "path " << static_cast<int>(path) << ", length " << length;
    }
  }
}

TEST(Base64Paths, MatchThePortablePathOnLongRandomInputs) {
  const std::vector<Base64Path> paths = VectorPaths();
  if (paths.empty()) GTEST_SKIP() << "this processor has no vector path";
  std::mt19937 random(17);
  // Every byte value in every position of a step, then long random runs up
  // to 4 MiB, at every start within a group.
  std::string every_value;
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b) every_value += static_cast<char>(b * 7 + round);
  }
  std::vector<std::string> inputs = {every_value};
  // All the lengths are unsigned, since a braced list in a range-for needs a single element type.
  for (std::size_t length : {4097u, 65536u + 1, 1u << 20, 4u << 20}) {
    inputs.push_back(RandomBytes(random, length));
  }
  for (const std::string& input : inputs) {
    // Dropping up to two bytes changes both the grouping and the length of the last group.
    for (std::size_t skip = 0; skip < 3; ++skip) {
      const std::string part = input.substr(skip);
      const std::string portable = Encoded(part, Base64Path::kPortable);
      for (Base64Path path : paths) {
        ASSERT_EQ(Encoded(part, path), portable)
            << "path " << static_cast<int>(path) << ", length " << part.size();
      }
    }
  }
}

}  // namespace
}  // namespace addon
