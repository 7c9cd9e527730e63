#include "signing/json_text.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace addon {
namespace {

// Bytes that a string cannot hold unescaped: the quote, the backslash and
// the control bytes 0x01..0x1F (0x00 ends the string before it is written).
bool NeedsEscape(unsigned char byte) { return byte < 0x20 || byte == '"' || byte == '\\'; }

void AppendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  text = text.substr(0, text.find('\0'));
  out += '"';
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (!NeedsEscape(byte)) continue;
    out.append(text, run_start, i - run_start);
    run_start = i + 1;
    switch (byte) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
  }
  out.append(text, run_start, std::string_view::npos);
  out += '"';
}

std::string_view StringOf(const Json::Value& value) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.getString(&begin, &end)) return {};
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

void AppendScalar(std::string& out, const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      out += "null";
      break;
    case Json::booleanValue:
      out += value.asBool() ? "true" : "false";
      break;
    case Json::intValue:
      out += std::to_string(value.asLargestInt());
      break;
    case Json::uintValue:
      out += std::to_string(value.asLargestUInt());
      break;
    case Json::stringValue:
      AppendQuoted(out, StringOf(value));
      break;
    default:
      throw std::invalid_argument("JSON record: member is not a string, integer or boolean");
  }
}

}  // namespace

std::string WriteStyledJson(const Json::Value& record) {
  if (!record.isObject()) throw std::invalid_argument("JSON record: not an object");
  if (record.empty()) return "{}\n";
  std::string out = "{\n";
  // Member iteration follows jsoncpp's key order: byte by byte, ascending.
  const auto end = record.end();
  for (auto member = record.begin(); member != end;) {
    out += "   ";
    const char* key_end = nullptr;
    const char* key = member.memberName(&key_end);
    AppendQuoted(out, std::string_view(key, static_cast<std::size_t>(key_end - key)));
    out += " : ";
    AppendScalar(out, *member);
    ++member;
    out += member == end ? "\n" : ",\n";
  }
  out += "}\n";
  return out;
}

}  // namespace addon
