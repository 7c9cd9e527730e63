#include "signing/hmac_sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/failure.h"
#include "hex.h"
#include "signing/sha1.h"

namespace addon {
namespace {

using testing::Bytes;
using testing::ToHex;

std::string CodeOf(HmacSha1& engine, const std::string& key, const std::string& text) {
  unsigned char code[HmacSha1::kCodeSize];
  engine.Compute(Bytes(text), static_cast<std::int32_t>(text.size()), Bytes(key),
                 static_cast<std::int32_t>(key.size()), code);
  return ToHex(code, sizeof code);
}

std::string CodeOf(const std::string& key, const std::string& text) {
  HmacSha1 engine;
  return CodeOf(engine, key, text);
}

std::string PatternBytes(std::size_t length, unsigned step, unsigned start) {
  std::string bytes(length, '\0');
  for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>((i * step + start) & 0xFF);
  return bytes;
}

struct Case {
  const char* name;
  std::string key;
  std::string text;
  const char* code;
};

TEST(HmacSha1, MatchesTheRfc2202TestCases) {
  std::string key4;
  for (int b = 1; b <= 25; ++b) key4 += static_cast<char>(b);
  const Case cases[] = {
      {"1", std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"2", "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {"3", std::string(20, '\xaa'), std::string(50, '\xdd'),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
      {"4", key4, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
      {"5", std::string(20, '\x0c'), "Test With Truncation",
       "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
      {"6", std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"7", std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.key, c.text), c.code) << "case " << c.name;
}

TEST(HmacSha1, HandlesKeysAndTextsAtTheBlockEdges) {
  // Codes computed with an independent HMAC-SHA1 implementation.
  const Case cases[] = {
      {"64-byte key, used as it is", PatternBytes(64, 7, 1), "message",
       "a108a3425637e2a6288e791e9e0a83d58eebefd8"},
      {"65-byte key, hashed first", PatternBytes(65, 7, 1), "message",
       "e60efa67052d0807bc6fe6928386e1185fcebc78"},
      {"empty text", "key", "", "f42bb0eeb018ebbd4597ae7213711ec60760843f"},
      {"empty key", "", "message", "d5d1ed05121417247616cfc8378f360a39da7cfa"},
      {"empty key and text", "", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
      {"text over 4096 bytes", "key", PatternBytes(5000, 31, 7),
       "f69baa7cca6ec2837c96049622036f076be1c2e7"},
  };
  for (const Case& c : cases) EXPECT_EQ(CodeOf(c.key, c.text), c.code) << c.name;
}

TEST(HmacSha1, AKeyLongerThanABlockActsAsItsDigest) {
  const std::string long_key = PatternBytes(65, 7, 1);
  Sha1 sha;
  sha.Begin();
  sha.Absorb(Bytes(long_key), static_cast<std::uint32_t>(long_key.size()));
  sha.Finish();
  const std::string digest_key(reinterpret_cast<const char*>(sha.Digest()), Sha1::kDigestSize);
  EXPECT_EQ(CodeOf(long_key, "message"), CodeOf(digest_key, "message"));
}

TEST(HmacSha1, ComputeCallsOnOneEngineAreIndependent) {
  // The second call must not see the longer key of the first, nor the
  // hashed-key path's state.
  HmacSha1 engine;
  const std::string first = CodeOf(engine, std::string(80, '\xaa'), "first text");
  const std::string second = CodeOf(engine, "Jefe", "what do ya want for nothing?");
  const std::string third = CodeOf(engine, "", "");
  EXPECT_EQ(first, CodeOf(std::string(80, '\xaa'), "first text"));
  EXPECT_EQ(second, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
  EXPECT_EQ(third, "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

TEST(HmacSha1, ANullOutputComputesAndWritesNothing) {
  HmacSha1 engine;
  engine.Compute(Bytes("text"), 4, Bytes("key"), 3, nullptr);
  // The engine stays usable after a code that went nowhere.
  EXPECT_EQ(CodeOf(engine, "Jefe", "what do ya want for nothing?"),
            "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

TEST(HmacSha1, RejectsNegativeLengths) {
  HmacSha1 engine;
  unsigned char code[HmacSha1::kCodeSize];
  std::fill(std::begin(code), std::end(code), 0xEE);
  EXPECT_THROW(engine.Compute(Bytes("text"), -1, Bytes("key"), 3, code), Failure);
  EXPECT_THROW(engine.Compute(Bytes("text"), 4, Bytes("key"), -1, code), Failure);
  EXPECT_TRUE(
      std::all_of(std::begin(code), std::end(code), [](unsigned char b) { return b == 0xEE; }));
}

}  // namespace
}  // namespace addon
