#include "signing/request_token.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "common/failure.h"
#include "settings/build_settings.h"
#include "signing/url_signer.h"

namespace addon {
namespace {

std::string Base64Decode(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned value = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    const std::size_t index = alphabet.find(c);
    if (index == std::string::npos) ADD_FAILURE() << "not Base64: " << text;
    value = (value << 6) | static_cast<unsigned>(index);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((value >> bits) & 0xFF);
    }
  }
  return out;
}

std::string Prefix() { return std::string(settings::CredentialPrefix) + " "; }

// What "t" decodes to: the marker, then the digits of the shifted time.
std::string TimeDigits(const std::string& t) {
  EXPECT_EQ(t.substr(0, 3), settings::TimestampMarker);
  return Base64Decode(t.substr(3));
}

constexpr std::int64_t kNow = 1700000000;
constexpr std::size_t kNoLimit = std::numeric_limits<std::size_t>::max();
std::int64_t FixedClock() { return kNow; }
std::int64_t BrokenClock() { return -1; }

TEST(ScrambleTimestamp, IsTheMarkerAndTheBase64OfTheShiftedTime) {
  const struct {
    std::int64_t seconds;
    std::int64_t expected;
  } cases[] = {
      {kNow, kNow + settings::TimestampOffset},
      {0, settings::TimestampOffset},
      {-1, std::int64_t{settings::TimestampOffset} - 1},
      // After 2038 and beyond 32 bits: the sum is a 64-bit one.
      {4102444800, 4102444800 + std::int64_t{settings::TimestampOffset}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TimeDigits(ScrambleTimestamp(c.seconds)), std::to_string(c.expected)) << c.seconds;
  }
  const std::string ten_digits = ScrambleTimestamp(kNow);
  if (std::to_string(kNow + settings::TimestampOffset).size() == 10) {
    EXPECT_EQ(ten_digits.size(), 19u);
    EXPECT_EQ(ten_digits.substr(17), "==");
  }
}

TEST(BuildRequestToken, IsThePrefixAndTheBase64OfTheRecordText) {
  const std::string url = "https://api.example.test/v1/items?id=7";
  const std::string token =
      BuildRequestToken(url, "user-1", true, "tok\"en\n", -5, 12, std::string("spring\0hidden", 13),
                        kNoLimit, FixedClock);
  ASSERT_EQ(token.substr(0, 4), Prefix());
  const std::string expected =
      "{\n"
      "   \"campaign\" : \"spring\",\n"
      "   \"fl\" : -5,\n"
      "   \"lc\" : 12,\n"
      "   \"t\" : \"" +
      ScrambleTimestamp(kNow) +
      "\",\n"
      "   \"token\" : \"tok\\\"en\\n\",\n"
      "   \"urlsign\" : \"" +
      SignUrl(url) +
      "\",\n"
      "   \"userid\" : \"user-1\",\n"
      "   \"v_lumo\" : true\n"
      "}\n";
  EXPECT_EQ(Base64Decode(token.substr(4)), expected);
  EXPECT_EQ(token.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", 4),
            std::string::npos);
}

TEST(BuildRequestToken, WritesEmptyStringsAndAFalseFlag) {
  const std::string text =
      Base64Decode(BuildRequestToken("", "", false, "", 0, -1, "", kNoLimit, FixedClock).substr(4));
  EXPECT_EQ(text,
            "{\n"
            "   \"campaign\" : \"\",\n"
            "   \"fl\" : 0,\n"
            "   \"lc\" : -1,\n"
            "   \"t\" : \"" +
                ScrambleTimestamp(kNow) +
                "\",\n"
                "   \"token\" : \"\",\n"
                "   \"urlsign\" : \"" +
                SignUrl("") +
                "\",\n"
                "   \"userid\" : \"\",\n"
                "   \"v_lumo\" : false\n"
                "}\n");
}

TEST(BuildRequestToken, AnUnreadableClockCountsAsMinusOne) {
  const std::string text = Base64Decode(
      BuildRequestToken("u", "id", true, "t", 1, 2, "c", kNoLimit, BrokenClock).substr(4));
  EXPECT_NE(text.find("\"t\" : \"" + ScrambleTimestamp(-1) + "\""), std::string::npos) << text;
}

TEST(BuildRequestToken, ReadsTheRealClockByDefault) {
  const std::int64_t before = ReadCalendarClock();
  const std::string text =
      Base64Decode(BuildRequestToken("u", "id", true, "t", 1, 2, "c", kNoLimit).substr(4));
  const std::int64_t after = ReadCalendarClock();
  const std::size_t at = text.find("\"t\" : \"") + 7;
  const std::int64_t stamped =
      std::stoll(TimeDigits(text.substr(at, text.find('"', at) - at))) - settings::TimestampOffset;
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
  EXPECT_GT(before, 1600000000);  // the clock is readable here
}

TEST(BuildRequestToken, RefusesATokenLongerThanTheLimit) {
  const std::string token =
      BuildRequestToken("u", "id", true, "t", 1, 2, "c", kNoLimit, FixedClock);
  EXPECT_EQ(BuildRequestToken("u", "id", true, "t", 1, 2, "c", token.size(), FixedClock), token)
      << "a token exactly at the limit";
  for (std::size_t limit : {token.size() - 1, std::size_t{3}, std::size_t{0}}) {
    try {
      BuildRequestToken("u", "id", true, "t", 1, 2, "c", limit, FixedClock);
      ADD_FAILURE() << "limit " << limit << ": no exception";
    } catch (const Failure& failure) {
      EXPECT_STREQ(failure.code(), failure_code::kTextTooLong);
      EXPECT_EQ(std::string(failure.what()),
                "Request token is longer than the longest string the host accepts (" +
                    std::to_string(limit) + " bytes)");
    }
  }
}

}  // namespace
}  // namespace addon
