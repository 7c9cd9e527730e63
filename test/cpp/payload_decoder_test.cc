#include "payload/payload_decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "common/failure.h"
#include "payload/scramble.h"
#include "stored_bytes.h"

namespace addon {
namespace {

std::string Scrambled(std::string stream) {
  ApplyPayloadScramble(stream);
  return stream;
}

// What a producer sends after the header: raw DEFLATE, then the scramble.
std::string MakeBody(const std::string& plain) { return Scrambled(testing::Deflated(plain)); }

std::string Lines(std::initializer_list<const char*> lines) {
  std::string text;
  for (const char* line : lines) text += std::string(line) + "\n";
  return text;
}

constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();

TEST(ApplyPayloadScramble, IndexRunsOverTheTableModulo255) {
  // A table whose entries all differ from their neighbours, so an index that
  // is off anywhere shows.
  unsigned char table[kPayloadScrambleTableSize];
  for (std::size_t i = 0; i < kPayloadScrambleTableSize; ++i)
    table[i] = static_cast<unsigned char>(i * 7 + 3);
  // Around one table length and around the 16 lengths the routine works in.
  for (std::size_t size : {0u, 1u, 254u, 255u, 256u, 771u, 4079u, 4080u, 4081u, 2 * 4080u + 300u}) {
    std::string body(size, '\0');
    for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>(i * 31);
    const std::string plain = body;
    ApplyPayloadScramble(body, table);
    for (std::size_t i = 0; i < size; ++i) {
      ASSERT_EQ(static_cast<unsigned char>(body[i]),
                static_cast<unsigned char>(plain[i] ^ table[i % 255]))
          << "size " << size << ", position " << i;
    }
    ApplyPayloadScramble(body, table);
    EXPECT_EQ(body, plain) << "size " << size;
  }
}

TEST(ApplyPayloadScramble, WithoutATableUsesTheBuiltInOne) {
  unsigned char table[kPayloadScrambleTableSize];
  ReadPayloadScrambleTable(table);
  std::string body(3 * 255 + 7, '\0');
  ApplyPayloadScramble(body);
  // Zero bytes come out as the table entries themselves.
  for (std::size_t position : {0u, 1u, 254u, 255u, 256u, 509u, 510u, 771u}) {
    EXPECT_EQ(static_cast<unsigned char>(body[position]), table[position % 255]) << position;
  }
}

TEST(DecodePayload, WritesOneLinePerPass) {
  const struct {
    std::size_t size;
    std::string lines;
  } cases[] = {
      {0, Lines({"4444:1"})},
      {70000, Lines({"4444:0", "4444:0", "4444:1"})},  // two full passes and a short one
      {65536, Lines({"4444:0", "4444:1"})},  // the pass that fills up also ends the stream
  };
  for (const auto& c : cases) {
    const std::string plain(c.size, 'a');
    std::ostringstream progress;
    EXPECT_EQ(DecodePayload(MakeBody(plain), kNoLimit, progress).view(), plain) << c.size;
    EXPECT_EQ(progress.str(), c.lines) << c.size;
  }
}

TEST(DecodePayload, ReportsZlibFailuresWithCodeAndMessage) {
  const struct {
    const char* name;
    std::string body;
    std::string message;
    int result_code;
    std::string lines;
  } cases[] = {
      {"empty body", "", "Exception during zlib decompression: (-5) ", Z_BUF_ERROR,
       Lines({"4444:-5"})},
      {"block type 3",
       Scrambled("\x07"),  // final block, type 3
       "Exception during zlib decompression: (-3) invalid block type", Z_DATA_ERROR,
       Lines({"4444:-3"})},
  };
  for (const auto& c : cases) {
    std::ostringstream progress;
    try {
      DecodePayload(c.body, kNoLimit, progress);
      ADD_FAILURE() << c.name << ": no exception";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.what(), c.message) << c.name;
      EXPECT_STREQ(failure.code(), failure_code::kPayloadInflate) << c.name;
      EXPECT_EQ(failure.result_code(), c.result_code) << c.name;
    }
    EXPECT_EQ(progress.str(), c.lines) << c.name;
  }
}

TEST(DecodePayload, StopsOnceTheOutputPassesTheLimit) {
  const std::string plain(40000, 'z');
  const std::string body = MakeBody(plain);
  std::ostringstream quiet;
  EXPECT_EQ(DecodePayload(body, plain.size(), quiet).view(), plain)
      << "output exactly at the limit";

  // A stream that inflates far past a small limit stops after the pass that
  // crosses it instead of inflating all of it.
  const std::string bomb = MakeBody(std::string(4 << 20, '\0'));
  ASSERT_LT(bomb.size(), 10000u);
  for (std::size_t limit : {std::size_t{0}, std::size_t{1000}, std::size_t{32768}}) {
    std::ostringstream progress;
    try {
      DecodePayload(bomb, limit, progress);
      ADD_FAILURE() << "limit " << limit << ": no exception";
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.code(), failure_code::kPayloadTooLarge);
      EXPECT_EQ(failure.result_code(), std::nullopt);
      EXPECT_EQ(std::string(failure.what()),
                "Decoded payload is larger than the longest string the host accepts (" +
                    std::to_string(limit) + " bytes)");
    }
    const std::string expected = limit < 32768 ? Lines({"4444:0"}) : Lines({"4444:0", "4444:0"});
    EXPECT_EQ(progress.str(), expected) << "limit " << limit;
  }
}

}  // namespace
}  // namespace addon
