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

#include <string>

namespace addon {

// `record` must be an object whose members are strings, integers, booleans
// or null; anything else throws addon::Failure (kInternal).
std::string WriteStyledJson(const Json::Value& record);

}  // namespace addon
