#include "signing/json_text.h"

#include <charconv>
#include <cstring>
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

// Writes the escape of a byte that needs one to `out` and answers its
// length: two characters for the short ones, six for "\u00XX".
std::size_t WriteEscape(char* out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char short_form = 0;
  switch (byte) {
    case '"':
      short_form = '"';
      break;
    case '\\':
      short_form = '\\';
      break;
    case '\b':
      short_form = 'b';
      break;
    case '\f':
      short_form = 'f';
      break;
    case '\n':
      short_form = 'n';
      break;
    case '\r':
      short_form = 'r';
      break;
    case '\t':
      short_form = 't';
      break;
    default: {
      const char escape[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0x0F]};
      std::memcpy(out, escape, sizeof escape);
      return sizeof escape;
    }
  }
  out[0] = '\\';
  out[1] = short_form;
  return 2;
}

void AppendEscape(std::string& out, unsigned char byte) {
  char escape[6];
  out.append(escape, WriteEscape(escape, byte));
}

// The length of the quoted text (see AppendQuoted).
std::size_t QuotedSize(std::string_view text) {
  text = text.substr(0, text.find('\0'));
  std::size_t size = 2 + text.size();
  for (const char c : text) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (NeedsEscape(byte)) {
      char escape[6];
      size += WriteEscape(escape, byte) - 1;
    }
  }
  return size;
}

char* Put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// AppendQuoted into memory of the caller's, with room for QuotedSize.
char* WriteQuoted(char* out, std::string_view text) {
  text = text.substr(0, text.find('\0'));
  *out++ = '"';
  const char* run = text.data();
  const char* const end = run + text.size();
  for (const char* p = run; p != end; ++p) {
    const unsigned char byte = static_cast<unsigned char>(*p);
    if (!NeedsEscape(byte)) continue;
    std::memcpy(out, run, static_cast<std::size_t>(p - run));
    out += p - run;
    out += WriteEscape(out, byte);
    run = p + 1;
  }
  std::memcpy(out, run, static_cast<std::size_t>(end - run));
  out += end - run;
  *out++ = '"';
  return out;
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

std::size_t StyledJsonSize(const JsonMember* members, std::size_t count) {
  if (count == 0) return 3;  // "{}\n"
  std::size_t size = 4;      // "{\n" and "}\n"
  for (std::size_t i = 0; i < count; ++i) {
    const JsonMember& member = members[i];
    // "   " key " : " value, and ",\n" or, after the last, "\n".
    size += 3 + QuotedSize(member.key) + 3 + (i + 1 == count ? 1 : 2);
    switch (member.kind) {
      case JsonMember::Kind::kString:
        size += QuotedSize(member.text);
        break;
      case JsonMember::Kind::kInteger: {
        char digits[24];
        size += static_cast<std::size_t>(
            std::to_chars(digits, digits + sizeof digits, member.integer).ptr - digits);
        break;
      }
      case JsonMember::Kind::kBoolean:
        size += member.boolean ? 4 : 5;
        break;
    }
  }
  return size;
}

char* WriteStyledJson(const JsonMember* members, std::size_t count, char* out) {
  if (count == 0) return Put(out, "{}\n");
  out = Put(out, "{\n");
  for (std::size_t i = 0; i < count; ++i) {
    const JsonMember& member = members[i];
    out = Put(out, "   ");
    out = WriteQuoted(out, member.key);
    out = Put(out, " : ");
    switch (member.kind) {
      case JsonMember::Kind::kString:
        out = WriteQuoted(out, member.text);
        break;
      case JsonMember::Kind::kInteger:
        out = std::to_chars(out, out + 24, member.integer).ptr;
        break;
      case JsonMember::Kind::kBoolean:
        out = Put(out, member.boolean ? "true" : "false");
        break;
    }
    out = Put(out, i + 1 == count ? "\n" : ",\n");
  }
  return Put(out, "}\n");
}

void AppendStyledJson(std::string& out, const JsonMember* members, std::size_t count) {
  const std::size_t start = out.size();
  out.resize(start + StyledJsonSize(members, count));
  WriteStyledJson(members, count, out.data() + start);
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
