#include "signing/sha256.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "hex.h"
#include "signing/sha256_ni.h"

namespace addon {
namespace {

using testing::Bytes;
using testing::ToHex;

std::string Digest(const std::string& message, bool portable, std::size_t split = 0) {
  Sha256 sha;
  if (portable) sha.UsePortableRounds();
  if (split != 0) {
    for (std::size_t at = 0; at < message.size(); at += split) {
      sha.Absorb(Bytes(message) + at, std::min(split, message.size() - at));
    }
  } else {
    sha.Absorb(Bytes(message), message.size());
  }
  unsigned char digest[Sha256::kDigestSize];
  sha.Finish(digest);
  return ToHex(digest, sizeof digest);
}

// FIPS 180-2's examples and the NIST CAVP short and long messages.
TEST(Sha256, NistVectorsOnBothEngines) {
  const struct {
    std::string message;
    const char* digest;
  } kCases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmn"
       "opqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {std::string("\xbd", 1), "68325720aabd7c82f30f554b313d0570c95accbb7dc4b5aae11204c08ffe732b"},
      {std::string("\xc9\x8c\x8e\x55", 4),
       "7abc22c0ae5af26ce93dbb94433a0e0b2e119d014f8e7f65bd56c61ccccd9504"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Digest(c.message, true), c.digest) << "portable, " << c.message.size() << " bytes";
    EXPECT_EQ(Digest(c.message, false), c.digest) << "default, " << c.message.size() << " bytes";
  }
}

// Every way of cutting a message gives its digest, on both engines, at the
// lengths where the padding takes one block or two.
TEST(Sha256, PiecesAndLengthsAgreeAcrossEngines) {
  if (!Sha256NiAvailable()) GTEST_SKIP() << "this processor has no SHA instructions";
  std::mt19937 random(3);
  for (std::size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 127, 128, 1000, 4097, 70001}) {
    std::string message(length, '\0');
    for (char& c : message) c = static_cast<char>(random());
    const std::string whole = Digest(message, true);
    EXPECT_EQ(Digest(message, false), whole) << length;
    for (std::size_t split : {1, 7, 64, 65, 1000}) {
      EXPECT_EQ(Digest(message, false, split), whole) << length << " in pieces of " << split;
      EXPECT_EQ(Digest(message, true, split), whole) << length << " in pieces of " << split;
    }
  }
}

// Two messages side by side give each one's own digest, at every length of
// the tail after the whole blocks.
TEST(Sha256, PairsGiveEachMessagesDigest) {
  std::mt19937 random(5);
  for (std::size_t length : {0, 1, 63, 64, 65, 128, 1000, 70001}) {
    std::string a(length, '\0'), b(length, '\0');
    for (char& c : a) c = static_cast<char>(random());
    for (char& c : b) c = static_cast<char>(random());
    unsigned char da[32], db[32];
    Sha256DigestPair(Bytes(a), Bytes(b), length, da, db);
    EXPECT_EQ(ToHex(da, 32), Digest(a, true)) << length;
    EXPECT_EQ(ToHex(db, 32), Digest(b, true)) << length;
  }
}

}  // namespace
}  // namespace addon
