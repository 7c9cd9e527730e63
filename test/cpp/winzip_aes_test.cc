#include "archive/winzip_aes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "hex.h"

namespace addon {
namespace {

using testing::Bytes;
using testing::ToHex;

const unsigned char kKey[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                                16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31};

// The keystream is the encryption of the counter blocks 1, 2, ... written
// little-endian; expected blocks from another AES implementation. Block 256
// is counter 256, where the count carries into the second byte.
TEST(AesCtr, CountsLittleEndianFromOne) {
  const struct {
    std::size_t key_size;
    const char* block1;
    const char* block2;
    const char* block256;
  } cases[] = {
      {16, "e37cd363dd7c87a09aff0e3e60e09c82", "fb8ae31ba5db9cad97364d8722d47326",
       "9eb1b63c7efe31c9a46bb987baaf3908"},
      {24, "094a723ceaf7f7b732e05b90d35b8cf1", "a8fd516dfc09cbb9b38b8527ff25bbe4",
       "f0f0781f2a95218d7344770ad95a91ed"},
      {32, "c7b519846a11411cd6ac07cb03f801a8", "4ef4b88bebd54953c37ffaf66efaca7b",
       "05d9592cefc7834bf69776614868a151"},
  };
  for (const auto& c : cases) {
    AesCtr ctr(kKey, c.key_size);
    std::vector<unsigned char> zeros(256 * 16, 0);
    ctr.Apply(zeros.data(), zeros.size());
    EXPECT_EQ(ToHex(zeros.data(), 16), c.block1) << c.key_size;
    EXPECT_EQ(ToHex(zeros.data() + 16, 16), c.block2) << c.key_size;
    EXPECT_EQ(ToHex(zeros.data() + 255 * 16, 16), c.block256) << c.key_size;
  }
}

// Pieces of any size continue the keystream where the last one stopped.
TEST(AesCtr, PiecesOfAnySizeMakeOneStream) {
  std::vector<unsigned char> whole(1000);
  for (std::size_t i = 0; i < whole.size(); ++i) whole[i] = static_cast<unsigned char>(i * 7);
  std::vector<unsigned char> pieces = whole;
  AesCtr(kKey, 32).Apply(whole.data(), whole.size());
  AesCtr ctr(kKey, 32);
  std::size_t at = 0;
  for (std::size_t size : {1, 15, 16, 17, 0, 31, 33, 64, 3}) {
    ctr.Apply(pieces.data() + at, size);
    at += size;
  }
  ctr.Apply(pieces.data() + at, pieces.size() - at);
  EXPECT_EQ(pieces, whole);
}

// Key material as another PBKDF2 implementation gives it for 1,000
// iterations: encryption key, authentication key, verifier.
TEST(AesKeys, SplitTheDerivedMaterial) {
  const std::string salt16("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
  AesKeys keys("password", salt16, 3);
  ASSERT_EQ(keys.key_size(), 32u);
  EXPECT_EQ(ToHex(keys.encryption_key(), 32),
            "0309e2fe4e0bdfe7d0fe4828d41c234416e2d9bfb61cdd8f643a11cfbfdfc119");
  EXPECT_EQ(ToHex(keys.authentication_key(), 32),
            "e78b0eb3d9243415743b2fe4f5e67c6689bd2c3e512d0fda622dd7d1b0565b83");
  const unsigned char verifier[2] = {0x25, 0x6b};
  const unsigned char other[2] = {0x25, 0x6a};
  EXPECT_TRUE(keys.VerifierMatches(verifier));
  EXPECT_FALSE(keys.VerifierMatches(other));

  AesKeys aes128("password", std::string("\x00\x01\x02\x03\x04\x05\x06\x07", 8), 1);
  EXPECT_EQ(ToHex(aes128.encryption_key(), 16), "b033c030bc2241260787f3ad66df63e4");
  EXPECT_EQ(ToHex(aes128.authentication_key(), 16), "e9f49c09b04ace866167c5508f834166");
  const unsigned char verifier128[2] = {0xb5, 0x1c};
  EXPECT_TRUE(aes128.VerifierMatches(verifier128));
}

// The code is the first 10 bytes of HMAC-SHA1 over the ciphertext, however
// it is fed; one byte off anywhere in it fails.
TEST(AesAuthentication, ComparesTheTruncatedHmac) {
  AesKeys keys("password",
               std::string("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16),
               3);
  const std::string text = "The quick brown fox jumps over the lazy dog";
  unsigned char code[10] = {0x77, 0x66, 0x31, 0x0c, 0xbc, 0x98, 0x4e, 0x38, 0xd4, 0x7f};
  {
    AesAuthentication whole(keys.authentication_key(), keys.key_size());
    whole.Absorb(Bytes(text), text.size());
    EXPECT_TRUE(whole.Matches(code));
  }
  {
    AesAuthentication pieces(keys.authentication_key(), keys.key_size());
    pieces.Absorb(Bytes(text), 5);
    pieces.Absorb(Bytes(text) + 5, text.size() - 5);
    EXPECT_TRUE(pieces.Matches(code));
  }
  for (int i = 0; i < 10; ++i) {
    code[i] ^= 1;
    AesAuthentication altered(keys.authentication_key(), keys.key_size());
    altered.Absorb(Bytes(text), text.size());
    EXPECT_FALSE(altered.Matches(code)) << i;
    code[i] ^= 1;
  }
}

}  // namespace
}  // namespace addon
