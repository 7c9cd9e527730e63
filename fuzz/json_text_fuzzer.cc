// JSON text writer: the input describes a record (keys and values of every
// kind, zero bytes and any other bytes in the strings). The text is read back
// line by line under the writer's layout and escapes and must give the
// record's members, in its order, strings cut at their first zero byte; the
// whole text must also parse as JSON to the same values. A record the writer
// may not take (not an object, a member that is not a scalar) must be refused
// with the module's failure (an internal one: the module never builds such a
// record) and nothing else. The writer over a member list must write the
// same text for the same members.
#include <fuzzer/FuzzedDataProvider.h>
#include <json/reader.h>
#include <json/value.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/failure.h"
#include "signing/json_text.h"

namespace {

[[noreturn]] void Breach(const std::string& what, std::string_view text) {
  std::fprintf(stderr, "JSON text: %s\n--- text ---\n%.*s\n---\n", what.c_str(),
               static_cast<int>(text.size()), text.data());
  std::abort();
}

std::string UpToZero(std::string_view text) { return std::string(text.substr(0, text.find('\0'))); }

std::string StringOf(const Json::Value& value) {
  const char* begin = nullptr;
  const char* end = nullptr;
  value.getString(&begin, &end);
  return std::string(begin, static_cast<std::size_t>(end - begin));
}

// Mostly the scalars a record may hold; now and then a value it may not.
Json::Value MakeValue(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 9)) {
    case 0:
    case 1:
    case 2:
      return Json::Value(input.ConsumeRandomLengthString(200));
    case 3:
      return Json::Value(input.ConsumeIntegral<Json::Int64>());
    case 4:
      return Json::Value(input.ConsumeIntegral<Json::UInt64>());
    case 5:
      return Json::Value(input.ConsumeIntegralInRange(-2, 2));
    case 6:
      return Json::Value(input.ConsumeBool());
    case 7:
      return Json::Value(Json::nullValue);
    case 8:
      // Rare on purpose: one of these makes the whole record invalid.
      if (input.ConsumeIntegralInRange(0, 7) == 0) {
        switch (input.ConsumeIntegralInRange(0, 2)) {
          case 0:
            return Json::Value(Json::arrayValue);
          case 1:
            return Json::Value(Json::objectValue);
          default:
            return Json::Value(input.ConsumeFloatingPoint<double>());
        }
      }
      return Json::Value("");
    default:
      return Json::Value(std::string(input.ConsumeIntegralInRange<std::size_t>(0, 4), '\0'));
  }
}

// Reads the string token at `text[pos]` under the writer's escapes: the short
// ones for '"', '\\' and \b \f \n \r \t, "\u00XX" with upper-case hex digits
// for the other bytes 0x01..0x1F, every other byte as it is.
bool ReadString(std::string_view text, std::size_t& pos, std::string& value) {
  if (pos >= text.size() || text[pos] != '"') return false;
  value.clear();
  for (++pos; pos < text.size(); ++pos) {
    const unsigned char byte = static_cast<unsigned char>(text[pos]);
    if (byte == '"') {
      ++pos;
      return true;
    }
    if (byte < 0x20) return false;
    if (byte != '\\') {
      value += static_cast<char>(byte);
      continue;
    }
    if (++pos >= text.size()) return false;
    switch (text[pos]) {
      case '"':
        value += '"';
        break;
      case '\\':
        value += '\\';
        break;
      case 'b':
        value += '\b';
        break;
      case 'f':
        value += '\f';
        break;
      case 'n':
        value += '\n';
        break;
      case 'r':
        value += '\r';
        break;
      case 't':
        value += '\t';
        break;
      case 'u': {
        static constexpr std::string_view kHex = "0123456789ABCDEF";
        if (pos + 4 >= text.size() || text.substr(pos + 1, 2) != "00") return false;
        const std::size_t high = kHex.find(text[pos + 3]);
        const std::size_t low = kHex.find(text[pos + 4]);
        if (high > 1 || low == std::string_view::npos) return false;
        const char escaped = static_cast<char>(high * 16 + low);
        if (escaped == '\0' ||
            std::string_view("\b\f\n\r\t").find(escaped) != std::string_view::npos) {
          return false;
        }
        value += escaped;
        pos += 4;
        break;
      }
      default:
        return false;
    }
  }
  return false;
}

std::string ScalarText(const Json::Value& value) {
  switch (value.type()) {
    case Json::nullValue:
      return "null";
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    case Json::intValue:
      return std::to_string(value.asInt64());
    case Json::uintValue:
      return std::to_string(value.asUInt64());
    default:
      return {};
  }
}

bool SameValue(const Json::Value& expected, const Json::Value& parsed) {
  if (expected.isString())
    return parsed.isString() && StringOf(parsed) == UpToZero(StringOf(expected));
  if (expected.isNull() || expected.isBool()) return expected == parsed;
  if (!parsed.isIntegral()) return false;
  if (expected.isUInt64() && parsed.isUInt64()) return expected.asUInt64() == parsed.asUInt64();
  return expected.isInt64() && parsed.isInt64() && expected.asInt64() == parsed.asInt64();
}

// Checks the text line by line against the record's members in jsoncpp's
// order; answers the members' keys as written (cut at a zero byte).
std::vector<std::string> CheckLines(const Json::Value& record, std::string_view text) {
  std::vector<std::string> keys;
  if (record.empty()) {
    if (text != "{}\n") Breach("an empty record is not \"{}\\n\"", text);
    return keys;
  }
  if (text.substr(0, 2) != "{\n" || text.size() < 4 || text.substr(text.size() - 2) != "}\n") {
    Breach("not framed by \"{\\n\" and \"}\\n\"", text);
  }
  std::size_t pos = 2;
  const auto end = record.end();
  for (auto member = record.begin(); member != end;) {
    const char* key_end = nullptr;
    const char* key = member.memberName(&key_end);
    const std::string expected_key = UpToZero(std::string_view(key, key_end - key));
    const Json::Value& value = *member;
    ++member;
    const bool last = member == end;

    if (text.substr(pos, 3) != "   ")
      Breach("a member line does not start with three spaces", text);
    pos += 3;
    std::string written_key;
    if (!ReadString(text, pos, written_key))
      Breach("a key is not a string in the writer's escapes", text);
    if (written_key != expected_key)
      Breach("a key differs from the record's: " + expected_key, text);
    if (!keys.empty() && written_key < keys.back()) Breach("keys out of byte order", text);
    keys.push_back(written_key);
    if (text.substr(pos, 3) != " : ") Breach("no \" : \" after a key", text);
    pos += 3;
    if (value.isString()) {
      std::string written;
      if (!ReadString(text, pos, written))
        Breach("a value is not a string in the writer's escapes", text);
      if (written != UpToZero(StringOf(value))) Breach("a string value differs", text);
    } else {
      const std::string scalar = ScalarText(value);
      if (text.substr(pos, scalar.size()) != scalar) Breach("a value differs: " + scalar, text);
      pos += scalar.size();
    }
    const std::string_view line_end = last ? "\n" : ",\n";
    if (text.substr(pos, line_end.size()) != line_end) Breach("a member line ends wrongly", text);
    pos += line_end.size();
  }
  if (text.substr(pos) != "}\n") Breach("text after the last member", text);
  return keys;
}

// The text read by jsoncpp's own strict reader: valid JSON with the same
// values (a key written twice, after a cut at a zero byte, keeps its last).
void CheckParsed(const Json::Value& record, std::string_view text) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  builder.settings_["rejectDupKeys"] = false;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  std::string errors;
  if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) {
    Breach("not valid JSON: " + errors, text);
  }
  if (!parsed.isObject()) Breach("not an object", text);
  Json::Value last_of_key(Json::objectValue);
  for (auto member = record.begin(); member != record.end(); ++member) {
    const char* key_end = nullptr;
    const char* key = member.memberName(&key_end);
    const std::string cut = UpToZero(std::string_view(key, key_end - key));
    last_of_key[cut] = *member;
  }
  if (parsed.size() != last_of_key.size()) Breach("the parsed member count differs", text);
  for (auto member = last_of_key.begin(); member != last_of_key.end(); ++member) {
    const char* key_end = nullptr;
    const char* key = member.memberName(&key_end);
    const Json::Value* found = parsed.find(key, key_end);
    if (found == nullptr) Breach("a key is missing when parsed", text);
    if (!SameValue(*member, *found)) Breach("a value parses differently", text);
  }
}

// The same members given as a list, in the record's order, to the writer
// without a Json::Value: the same text, where every member is a string, a
// signed integer or a boolean (the kinds the list takes).
void CheckMemberList(const Json::Value& record, std::string_view text) {
  std::vector<addon::JsonMember> members;
  std::vector<std::string> strings;  // the string values, which the list refers to
  strings.reserve(record.size());
  for (auto member = record.begin(); member != record.end(); ++member) {
    const char* key_end = nullptr;
    const char* key = member.memberName(&key_end);
    const std::string_view name(key, static_cast<std::size_t>(key_end - key));
    const Json::Value& value = *member;
    if (value.isString()) {
      strings.push_back(StringOf(value));
      members.push_back(addon::JsonMember::String(name, strings.back()));
    } else if (value.isBool()) {
      members.push_back(addon::JsonMember::Boolean(name, value.asBool()));
    } else if (value.isInt64() && value.type() == Json::intValue) {
      members.push_back(addon::JsonMember::Integer(name, value.asInt64()));
    } else {
      return;
    }
  }
  std::string listed;
  addon::AppendStyledJson(listed, members.data(), members.size());
  if (listed != text) Breach("the member list writes another text:\n" + listed, text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  bool valid = true;
  Json::Value record(Json::objectValue);
  switch (input.ConsumeIntegralInRange(0, 31)) {
    case 0:
      record = Json::Value(Json::arrayValue);
      valid = false;
      break;
    case 1:
      record = Json::Value(input.ConsumeRandomLengthString(20));
      valid = false;
      break;
    default:
      break;
  }
  if (record.isObject()) {
    for (int members = 0; members < 40 && input.remaining_bytes() > 0; ++members) {
      const std::string key = input.ConsumeRandomLengthString(40);
      record[key] = MakeValue(input);
    }
    // A later member of the same key replaces an earlier one: what counts is
    // what the record holds now.
    for (const Json::Value& member : record) {
      switch (member.type()) {
        case Json::nullValue:
        case Json::booleanValue:
        case Json::intValue:
        case Json::uintValue:
        case Json::stringValue:
          break;
        default:
          valid = false;
      }
    }
  }

  std::string text;
  try {
    text = addon::WriteStyledJson(record);
  } catch (const addon::Failure& failure) {
    if (valid) Breach(std::string("a valid record was refused: ") + failure.what(), "");
    if (std::string_view(failure.code()) != addon::failure_code::kInternal) {
      Breach(std::string("refused with the code ") + failure.code(), "");
    }
    return 0;
  }
  if (!valid) Breach("an invalid record was written", text);
  CheckLines(record, text);
  CheckParsed(record, text);
  CheckMemberList(record, text);
  return 0;
}
