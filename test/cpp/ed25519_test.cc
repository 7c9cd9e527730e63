/*
 * Checks VerifyEd25519 against published signatures and against altered copies of one of them. The
 * vectors are hex text that FromHex turns into raw bytes and Bytes passes on as the verifier's
 * arguments. The refusals mean something only because the same unaltered vector is accepted in the
 * first test.
 */
#include "signing/ed25519.h"

#include <gtest/gtest.h>

#include <string>

#include "hex.h"

namespace addon {
namespace {

using testing::Bytes;
using testing::FromHex;

struct Vector {
  const char* public_key;
  const char* message;
  const char* signature;
};

// RFC 8032, section 7.1: TEST 1, 2 and 3.
const Vector kRfc8032[] = {
    {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
     "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9"
     "b46bd25bf5f0595bbe24655141438e7a100b"},
    {"3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
     "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f1"
     "1d8c387b2eaeb4302aeeb00d291612bb0c00"},
    {"fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
     "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac18ff9b538d16f290ae67f760984d"
     "c6594a7c15e9716ed28dc027beceea1ec40a"},
};

TEST(Ed25519, VerifiesTheRfc8032Vectors) {
  for (const Vector& v : kRfc8032) {
    const std::string key = FromHex(v.public_key);
    const std::string message = FromHex(v.message);
    const std::string signature = FromHex(v.signature);
    // The length travels apart from the pointer, which lets the first vector sign an empty
    // message.
    EXPECT_TRUE(VerifyEd25519(Bytes(signature), Bytes(message), message.size(), Bytes(key)))
        << v.public_key;
  }
}

// A changed bit of the message, the signature (R and S) or the key, another
// vector's key, and S + L (the same signature, not in canonical form) fail.
TEST(Ed25519, RefusesEveryAlteration) {
  // This vector has the longest message, two bytes, so the first loop flips 16 bits.
  const Vector& v = kRfc8032[2];
  const std::string key = FromHex(v.public_key);
  const std::string message = FromHex(v.message);
  const std::string signature = FromHex(v.signature);
  for (std::size_t bit = 0; bit < message.size() * 8; ++bit) {
    std::string altered = message;
    altered[bit / 8] = static_cast<char>(altered[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_FALSE(VerifyEd25519(Bytes(signature), Bytes(altered), altered.size(), Bytes(key)))
        << bit;
  }
  // A step of 7 is shorter than a byte, so each of the 64 bytes is hit at least once, in R (the
  // first 32) as well as S, with 74 verifications instead of 512.
  for (std::size_t bit = 0; bit < 512; bit += 7) {
    std::string altered = signature;
    altered[bit / 8] = static_cast<char>(altered[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_FALSE(VerifyEd25519(Bytes(altered), Bytes(message), message.size(), Bytes(key))) << bit;
  }
  // The same idea with a step of 5: 52 flips that reach all 32 key bytes.
  for (std::size_t bit = 0; bit < 256; bit += 5) {
    std::string altered = key;
    altered[bit / 8] = static_cast<char>(altered[bit / 8] ^ (1 << (bit % 8)));
    EXPECT_FALSE(VerifyEd25519(Bytes(signature), Bytes(message), message.size(), Bytes(altered)))
        << bit;
  }
  // A well-formed key that simply belongs to another signature, unlike the flipped ones.
  const std::string other = FromHex(kRfc8032[1].public_key);
  EXPECT_FALSE(VerifyEd25519(Bytes(signature), Bytes(message), message.size(), Bytes(other)));

  // L, little-endian, added to S.
  const std::string order =
      FromHex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");
  std::string malleated = signature;
  unsigned carry = 0;
  // Adds byte by byte from the lowest, S being the second half of the signature. The first byte is
  // 0x18 + 0xed = 0x105, which stores 0x05 and carries 1. S and L are both below 2^253, so nothing
  // is carried out of the last byte.
  for (std::size_t i = 0; i < 32; ++i) {
    const unsigned sum = static_cast<unsigned char>(malleated[32 + i]) +
                         static_cast<unsigned char>(order[i]) + carry;
    malleated[32 + i] = static_cast<char>(sum & 0xFF);
    carry = sum >> 8;
  }
  // L is the order of the base point, so S + L satisfies the same curve equation; only a check
  // that S is below L can refuse it.
  EXPECT_FALSE(VerifyEd25519(Bytes(malleated), Bytes(message), message.size(), Bytes(key)));
}

}  // namespace
}  // namespace addon
