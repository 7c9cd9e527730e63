// The JSON text of a flat record in the server's format, the styled layout:
//
//   {
//      "key" : value,
//      ...
//   }
//
// Members in ascending byte order of their keys, three spaces of indent,
// " : " between key and value, a line feed after every line. Strings end at
// their first zero byte; '"', '\\', \b \f \n \r \t get their short escapes and
// the other bytes 0x01..0x1F "\u00XX" with upper-case hex digits; every other
// byte, UTF-8 beyond ASCII included, is written unchanged.
//
// jsoncpp's own StyledWriter is not used: the installed versions differ from
// this format in their escapes (lower-case hex, "\uXXXX" for non-ASCII text,
// bytes kept past a zero byte).
#pragma once

#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace addon {

// `record` must be an object whose members are strings, integers, booleans
// or null; anything else throws addon::Failure (kInternal).
std::string WriteStyledJson(const Json::Value& record);

// A member of a record that is written without a Json::Value: a caller with
// fixed keys lists them in the order the record would hold them.
struct JsonMember {
  enum class Kind : std::uint8_t { kString, kInteger, kBoolean };

  static JsonMember String(std::string_view key, std::string_view text) {
    return {key, Kind::kString, text, 0, false};
  }
  static JsonMember Integer(std::string_view key, std::int64_t value) {
    return {key, Kind::kInteger, {}, value, false};
  }
  static JsonMember Boolean(std::string_view key, bool value) {
    return {key, Kind::kBoolean, {}, 0, value};
  }

  std::string_view key;
  Kind kind;
  std::string_view text;  // a string, up to its first zero byte
  std::int64_t integer;
  bool boolean;
};

// The text that WriteStyledJson writes for a record of these members: its
// length, then the text itself written to `out` (room for that length),
// answering the text's end; or appended to a string. The members come in
// ascending byte order of their keys, as the record would order them; the
// writer does not sort them.
std::size_t StyledJsonSize(const JsonMember* members, std::size_t count);
char* WriteStyledJson(const JsonMember* members, std::size_t count, char* out);
void AppendStyledJson(std::string& out, const JsonMember* members, std::size_t count);

}  // namespace addon
