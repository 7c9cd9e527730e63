#include "signing/json_text.h"

#include <gtest/gtest.h>
#include <json/value.h>
#include <json/writer.h>

#include <climits>
#include <string>

#include "common/failure.h"

namespace addon {
namespace {

Json::Value Bytes(const std::string& bytes) {
  return Json::Value(bytes.data(), bytes.data() + bytes.size());
}

// A record with the token's members, set in an order unlike the written one.
Json::Value TokenRecord(const std::string& token, const std::string& campaign, int fl, bool flag) {
  Json::Value record(Json::objectValue);
  record["v_lumo"] = flag;
  record["userid"] = "42";
  record["token"] = Bytes(token);
  record["lc"] = 3;
  record["fl"] = fl;
  record["campaign"] = Bytes(campaign);
  record["urlsign"] = "4NFYrn5QbZPlt4Icm9FR07tnQ40=";
  record["t"] = "DEVMTc5ODY5NDkwNg==";
  return record;
}

std::string TokenText(const std::string& token, const std::string& campaign, const char* fl,
                      const char* flag) {
  return std::string("{\n   \"campaign\" : \"") + campaign + "\",\n   \"fl\" : " + fl +
         ",\n   \"lc\" : 3,\n   \"t\" : \"DEVMTc5ODY5NDkwNg==\",\n   \"token\" : \"" + token +
         "\",\n   \"urlsign\" : \"4NFYrn5QbZPlt4Icm9FR07tnQ40=\",\n   \"userid\" : \"42\",\n"
         "   \"v_lumo\" : " +
         flag + "\n}\n";
}

TEST(WriteStyledJson, WritesTheTokenRecordInKeyOrder) {
  const struct {
    const char* name;
    std::string token, campaign;
    int fl;
    bool flag;
    std::string written_token, written_campaign;
    const char* written_fl;
    const char* written_flag;
  } cases[] = {
      {"plain", "abc", "spring", 1, true, "abc", "spring", "1", "true"},
      {"negative and false", "abc", "spring", -5, false, "abc", "spring", "-5", "false"},
      {"int32 minimum", "", "", INT_MIN, true, "", "", "-2147483648", "true"},
      {"quote and line feed", "a\"b\nc", "x", 0, true, "a\\\"b\\nc", "x", "0", "true"},
      {"zero byte ends the string", "t", std::string("ab\0cd", 5), 0, true, "t", "ab", "0", "true"},
      {"leading zero byte", std::string("\0x", 2), "x", 0, true, "", "x", "0", "true"},
      {"non-Latin text stays raw UTF-8", "t", "\xe6\x97\xa5\xe6\x9c\xac \xd0\xbc\xd0\xb8\xd1\x80",
       0, true, "t", "\xe6\x97\xa5\xe6\x9c\xac \xd0\xbc\xd0\xb8\xd1\x80", "0", "true"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WriteStyledJson(TokenRecord(c.token, c.campaign, c.fl, c.flag)),
              TokenText(c.written_token, c.written_campaign, c.written_fl, c.written_flag))
        << c.name;
  }
}

TEST(WriteStyledJson, EscapesQuoteBackslashAndControlBytesOnly) {
  const struct {
    std::string raw;
    std::string written;
  } cases[] = {
      {"\"", "\\\""},
      {"\\", "\\\\"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"\x01\x0b\x1f", "\\u0001\\u000B\\u001F"},
      {"\x1a\x1b\x7f", "\\u001A\\u001B\x7f"},
      {"/<>'&", "/<>'&"},
      {"\xc3\xa9\xf0\x9f\x98\x80", "\xc3\xa9\xf0\x9f\x98\x80"},
      {"\xff\xfe", "\xff\xfe"},  // not UTF-8: still written as it is
      {"a\\\"b\n", "a\\\\\\\"b\\n"},
  };
  for (const auto& c : cases) {
    Json::Value record(Json::objectValue);
    record["s"] = Bytes(c.raw);
    EXPECT_EQ(WriteStyledJson(record), "{\n   \"s\" : \"" + c.written + "\"\n}\n") << c.written;
  }
}

TEST(WriteStyledJson, OrdersKeysByTheirBytes) {
  Json::Value record(Json::objectValue);
  for (const char* key : {"b", "\xc3\xa9", "B", "a\n", "ab", "a", "_"}) record[key] = 1;
  EXPECT_EQ(WriteStyledJson(record),
            "{\n   \"B\" : 1,\n   \"_\" : 1,\n   \"a\" : 1,\n   \"a\\n\" : 1,\n   \"ab\" : 1,\n"
            "   \"b\" : 1,\n   \"\xc3\xa9\" : 1\n}\n");
}

TEST(WriteStyledJson, MatchesJsoncppStyledWriterOnPlainRecords) {
  // Where no byte needs an escape that the two treat differently, the layout
  // must be jsoncpp's own.
  Json::Value record = TokenRecord("plain token", "campaign/2024", -7, false);
  record["extra"] = Json::Value(Json::UInt(4000000000u));
  record["nothing"] = Json::Value();
  record["quote"] = "say \"hi\"\t\\";
  Json::StyledWriter writer;
  EXPECT_EQ(WriteStyledJson(record), writer.write(record));
  EXPECT_EQ(WriteStyledJson(Json::Value(Json::objectValue)),
            writer.write(Json::Value(Json::objectValue)));
}

TEST(WriteStyledJson, RefusesWhatTheRecordCannotHold) {
  Json::Value nested(Json::objectValue);
  nested["inner"] = Json::Value(Json::objectValue);
  Json::Value real(Json::objectValue);
  real["x"] = 1.5;
  EXPECT_THROW(WriteStyledJson(Json::Value("text")), Failure);
  EXPECT_THROW(WriteStyledJson(Json::Value(Json::arrayValue)), Failure);
  EXPECT_THROW(WriteStyledJson(nested), Failure);
  EXPECT_THROW(WriteStyledJson(real), Failure);
}

// The writer over a list of members, as the token builder gives them,
// writes what the writer over a record of the same members writes.
TEST(AppendStyledJson, WritesTheRecordWriterText) {
  const struct {
    const char* name;
    std::string token, campaign;
    int fl;
    bool flag;
  } cases[] = {
      {"plain", "abc", "spring", 1, true},
      {"negative and false", "abc", "spring", -5, false},
      {"int32 minimum", "", "", INT_MIN, true},
      {"escapes", "a\"b\nc\x01", "x\\y", 0, true},
      {"zero byte ends the string", "t", std::string("ab\0cd", 5), 0, true},
  };
  for (const auto& c : cases) {
    const JsonMember members[] = {
        JsonMember::String("campaign", c.campaign),
        JsonMember::Integer("fl", c.fl),
        JsonMember::Integer("lc", 3),
        JsonMember::String("t", "DEVMTc5ODY5NDkwNg=="),
        JsonMember::String("token", c.token),
        JsonMember::String("urlsign", "4NFYrn5QbZPlt4Icm9FR07tnQ40="),
        JsonMember::String("userid", "42"),
        JsonMember::Boolean("v_lumo", c.flag),
    };
    std::string text = "kept";
    AppendStyledJson(text, members, sizeof members / sizeof members[0]);
    EXPECT_EQ(text, "kept" + WriteStyledJson(TokenRecord(c.token, c.campaign, c.fl, c.flag)))
        << c.name;
  }
  std::string empty;
  AppendStyledJson(empty, nullptr, 0);
  EXPECT_EQ(empty, WriteStyledJson(Json::Value(Json::objectValue)));
}

}  // namespace
}  // namespace addon
