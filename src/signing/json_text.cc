#include "signing/json_text.h"

#include <charconv>
#include <string_view>

#include "common/failure.h"

namespace addon {
namespace {

// Bytes that a string cannot hold unescaped: the quote, the backslash and
// the control bytes 0x01..0x1F (0x00 ends the string before it is written).
// A table, so that the scan costs one load and one test per byte.
struct EscapeTable {
  bool needed[256] = {};
  constexpr EscapeTable() {
    for (int byte = 0; byte < 0x20; ++byte) needed[byte] = true;
    needed[static_cast<unsigned char>('"')] = true;
    needed[static_cast<unsigned char>('\\')] = true;
  }
};
constexpr EscapeTable kEscapeTable;

bool NeedsEscape(unsigned char byte) { return kEscapeTable.needed[byte]; }

void AppendEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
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
    default: {
      const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
      out.append(escape, sizeof escape);
    }
  }
}

// Appends the text between double quotes, up to its first zero byte, with
// runs that need no escape copied whole.
void AppendQuoted(std::string& out, std::string_view text) {
  text = text.substr(0, text.find('\0'));
  out += '"';
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (!NeedsEscape(byte)) continue;
    out.append(run, static_cast<std::size_t>(p - run));
    AppendEscape(out, byte);
    run = p + 1;
  }
  out.append(run, static_cast<std::size_t>(end - run));
  out += '"';
}

std::string_view StringOf(const Json::Value& value) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.getString(&begin, &end)) return {};
  return std::string_view(begin, static_cast<std::size_t>(end - begin));
}

template <typename Integer>
void AppendDecimal(std::string& out, Integer value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, static_cast<std::size_t>(result.ptr - digits));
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
      AppendDecimal(out, value.asLargestInt());
      break;
    case Json::uintValue:
      AppendDecimal(out, value.asLargestUInt());
      break;
    case Json::stringValue:
      AppendQuoted(out, StringOf(value));
      break;
    default:
      throw Failure(failure_code::kInternal,
                    "JSON record: member is not a string, integer or boolean");
  }
}

// Room for the layout around each member ("   " ... " : " ... ",\n") and
// a short value; longer strings grow the text as they are written.
constexpr std::size_t kRoomPerMember = 40;

}  // namespace

void AppendStyledJson(std::string& out, const JsonMember* members, std::size_t count) {
  if (count == 0) {
    out += "{}\n";
    return;
  }
  out += "{\n";
  for (std::size_t i = 0; i < count; ++i) {
    const JsonMember& member = members[i];
    out += "   ";
    AppendQuoted(out, member.key);
    out += " : ";
    switch (member.kind) {
      case JsonMember::Kind::kString:
        AppendQuoted(out, member.text);
        break;
      case JsonMember::Kind::kInteger:
        AppendDecimal(out, member.integer);
        break;
      case JsonMember::Kind::kBoolean:
        out += member.boolean ? "true" : "false";
        break;
    }
    out += i + 1 == count ? "\n" : ",\n";
  }
  out += "}\n";
}

std::string WriteStyledJson(const Json::Value& record) {
  if (!record.isObject()) throw Failure(failure_code::kInternal, "JSON record: not an object");
  if (record.empty()) return "{}\n";
  std::string out;
  out.reserve(4 + record.size() * kRoomPerMember);
  out += "{\n";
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
