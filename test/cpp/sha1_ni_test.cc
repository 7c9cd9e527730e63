#include "signing/sha1_ni.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "hex.h"
#include "signing/hmac_sha1.h"
#include "signing/sha1.h"

namespace addon {
namespace {

using testing::Bytes;
using testing::ToHex;

std::string RandomText(std::mt19937& random, std::size_t length) {
  std::string text(length, '\0');
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

std::string Digest(const std::string& message, bool portable) {
  Sha1 sha;
  if (portable) sha.UsePortableRounds();
  sha.Begin();
  sha.Absorb(Bytes(message), static_cast<std::uint32_t>(message.size()));
  sha.Finish();
  return ToHex(sha.Digest(), Sha1::kDigestSize);
}

// The default engine runs the SHA instructions on processors that have them:
// both engines must give the same digests and codes.
TEST(Sha1Instructions, GiveThePortableRoundsResults) {
  if (!Sha1NiAvailable()) GTEST_SKIP() << "this processor has no SHA instructions";
  std::mt19937 random(7);
  for (std::size_t length : {0, 1, 55, 56, 63, 64, 65, 127, 128, 1000, 4097}) {
    const std::string message = RandomText(random, length);
    EXPECT_EQ(Digest(message, false), Digest(message, true)) << length;
  }
  EXPECT_EQ(Digest("abc", false), "a9993e364706816aba3e25717850c26c9cd0d89d");

  const std::string key = RandomText(random, 80);
  const std::string text = RandomText(random, 300);
  unsigned char fast[20], portable[20];
  HmacSha1 hmac;
  hmac.Compute(Bytes(text), 300, Bytes(key), 80, fast);
  hmac.UsePortableRounds();
  hmac.Compute(Bytes(text), 300, Bytes(key), 80, portable);
  EXPECT_EQ(ToHex(fast, 20), ToHex(portable, 20));
}

// Several blocks in one call chain as one block at a time does.
TEST(Sha1Instructions, CompressConsecutiveBlocks) {
  if (!Sha1NiAvailable()) GTEST_SKIP() << "this processor has no SHA instructions";
  std::mt19937 random(11);
  const std::string blocks = RandomText(random, 64 * 5);
  std::uint32_t together[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::uint32_t one_by_one[5];
  std::memcpy(one_by_one, together, sizeof together);
  Sha1NiCompress(together, Bytes(blocks), 5);
  for (int i = 0; i < 5; ++i) Sha1NiCompress(one_by_one, Bytes(blocks) + 64 * i, 1);
  EXPECT_EQ(0, std::memcmp(together, one_by_one, sizeof together));
}

// The pair form (HMAC's two pad blocks) gives each lane its own result.
TEST(Sha1Instructions, CompressTwoBlocksSideBySide) {
  if (!Sha1NiAvailable()) GTEST_SKIP() << "this processor has no SHA instructions";
  std::mt19937 random(5);
  const std::string first_block = RandomText(random, 64);
  const std::string second_block = RandomText(random, 64);
  std::uint32_t first[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
  std::uint32_t second[5] = {1, 2, 3, 4, 5};
  std::uint32_t first_alone[5], second_alone[5];
  std::memcpy(first_alone, first, sizeof first);
  std::memcpy(second_alone, second, sizeof second);
  Sha1NiCompressPair(first, Bytes(first_block), second, Bytes(second_block));
  Sha1NiCompress(first_alone, Bytes(first_block), 1);
  Sha1NiCompress(second_alone, Bytes(second_block), 1);
  EXPECT_EQ(0, std::memcmp(first, first_alone, sizeof first));
  EXPECT_EQ(0, std::memcmp(second, second_alone, sizeof second));
}

}  // namespace
}  // namespace addon
