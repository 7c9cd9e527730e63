#include "signing/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "hex.h"

namespace addon {
namespace {

using testing::Bytes;
using testing::ToHex;

std::string DigestOf(Sha1& sha, const std::string& message) {
  sha.Begin();
  sha.Absorb(Bytes(message), static_cast<std::uint32_t>(message.size()));
  sha.Finish();
  return ToHex(sha.Digest(), Sha1::kDigestSize);
}

std::string DigestOf(const std::string& message) {
  Sha1 sha;
  return DigestOf(sha, message);
}

// Bytes that differ from position to position, so a misplaced block shows.
std::string PatternText(std::size_t length) {
  std::string text(length, '\0');
  for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return text;
}

TEST(Sha1, MatchesTheFips180ExampleDigests) {
  const struct {
    std::string message;
    const char* digest;
  } cases[] = {
      {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlm"
       "nopqrsmnopqrstnopqrstu",
       "a49b2446a02c645bf419f995b67091253a04a259"},
      {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      // Over 4096 bytes and not a whole number of blocks.
      {PatternText(5000), "26c1e1b8a2f0c90b01ec3bfcbc80d58806738d47"},
  };
  for (const auto& c : cases) EXPECT_EQ(DigestOf(c.message), c.digest) << c.message.size();
}

TEST(Sha1, BeginThenFinishGivesTheEmptyMessageDigest) {
  Sha1 sha;
  sha.Begin();
  sha.Finish();
  EXPECT_EQ(ToHex(sha.Digest(), Sha1::kDigestSize), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, SplittingTheInputDoesNotChangeTheDigest) {
  // Lengths around the padding boundary (55, 56, 64) and several blocks.
  for (std::size_t length : {55u, 56u, 63u, 64u, 65u, 127u, 128u, 1000u, 4097u}) {
    const std::string message = PatternText(length);
    const std::string whole = DigestOf(message);
    for (std::size_t piece : {1u, 63u, 64u, 65u}) {
      Sha1 sha;
      sha.Begin();
      for (std::size_t at = 0; at < length; at += piece) {
        const std::size_t n = std::min(piece, length - at);
        sha.Absorb(Bytes(message) + at, static_cast<std::uint32_t>(n));
      }
      sha.Finish();
      EXPECT_EQ(ToHex(sha.Digest(), Sha1::kDigestSize), whole)
          << "length " << length << ", pieces of " << piece;
    }
  }
}

TEST(Sha1, EmptyPiecesChangeNothing) {
  Sha1 sha;
  sha.Begin();
  sha.Absorb(nullptr, 0);
  sha.Absorb(Bytes("abc"), 3);
  sha.Absorb(nullptr, 0);
  sha.Finish();
  EXPECT_EQ(ToHex(sha.Digest(), Sha1::kDigestSize), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(Sha1, OneEngineHashesMessageAfterMessage) {
  Sha1 sha;
  EXPECT_EQ(DigestOf(sha, PatternText(200)), DigestOf(PatternText(200)));
  EXPECT_EQ(DigestOf(sha, "abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(DigestOf(sha, ""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(Sha1, FinishLeavesNoMessageBytesInTheEngine) {
  // 100 bytes: the last 36 sit in the pending block until Finish.
  const unsigned char marker = 0xA5;
  const std::string message(100, static_cast<char>(marker));
  Sha1 sha;
  DigestOf(sha, message);
  const unsigned char* raw = reinterpret_cast<const unsigned char*>(&sha);
  int longest_run = 0;
  for (std::size_t i = 0, run = 0; i < sizeof sha; ++i) {
    run = raw[i] == marker ? run + 1 : 0;
    longest_run = std::max(longest_run, static_cast<int>(run));
  }
  EXPECT_LT(longest_run, 4);
}

TEST(Sha1, CopyDigestWritesTwentyBytesAndSkipsANullDestination) {
  Sha1 sha;
  DigestOf(sha, "abc");
  unsigned char out[Sha1::kDigestSize + 1];
  std::fill(std::begin(out), std::end(out), 0xEE);
  sha.CopyDigest(out);
  EXPECT_EQ(ToHex(out, Sha1::kDigestSize), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(out[Sha1::kDigestSize], 0xEE);
  sha.CopyDigest(nullptr);  // must not crash
}

}  // namespace
}  // namespace addon
