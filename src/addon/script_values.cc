#include "addon/script_values.h"

#include "addon/external_string.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace addon {

std::string ReadUtf8String(const Napi::Value& value) {
  return value.As<Napi::String>().Utf8Value();
}

Utf8Text::Utf8Text(const Napi::Value& value, Secrecy secrecy) : buffer_(kInlineSize) {
  const napi_env env = value.Env();
  // The host writes whole characters only, and at most four bytes make
  // one: with four bytes of room left over, the string has ended.
  std::size_t written = 0;
  NAPI_THROW_IF_FAILED_VOID(
      env, napi_get_value_string_utf8(env, value, buffer_.data(), kInlineSize, &written));
  if (kInlineSize - 1 - written >= 4) {
    size_ = written;
    if (secrecy == Secrecy::kSecret) buffer_.WipeOnEnd(size_);
    return;
  }
  // Longer: three bytes per UTF-16 code unit at most (a pair of surrogates
  // takes four for two), or, past kOnePassUnits, the exact length.
  std::size_t units = 0;
  NAPI_THROW_IF_FAILED_VOID(env, napi_get_value_string_utf16(env, value, nullptr, 0, &units));
  std::size_t capacity = 0;
  if (units <= kOnePassUnits) {
    capacity = 3 * units + 1;
  } else {
    NAPI_THROW_IF_FAILED_VOID(env, napi_get_value_string_utf8(env, value, nullptr, 0, &capacity));
    capacity += 1;
  }
  // What the first read left in the object goes (and is wiped if secret).
  if (secrecy == Secrecy::kSecret) buffer_.WipeOnEnd(written);
  buffer_.Renew(capacity);
  NAPI_THROW_IF_FAILED_VOID(
      env, napi_get_value_string_utf8(env, value, buffer_.data(), capacity, &size_));
  if (secrecy == Secrecy::kSecret) buffer_.WipeOnEnd(size_);
}

WipedString ReadSecretUtf8String(const Napi::Value& value) {
  return WipedString(ReadUtf8String(value));
}

bool ReadBoolean(const Napi::Value& value) { return value.As<Napi::Boolean>().Value(); }

std::int32_t ReadInt32(const Napi::Value& value) { return value.As<Napi::Number>().Int32Value(); }

ByteView ReadTypedArrayBytes(const Napi::Value& value) {
  const napi_env env = value.Env();
  // The typed-array test first: it refuses a DataView and every other value
  // that is no typed array, with the host's error.
  NAPI_THROW_IF_FAILED(
      env, napi_get_typedarray_info(env, value, nullptr, nullptr, nullptr, nullptr, nullptr),
      ByteView{});
  // Then the bytes of the array's own view, whatever its element type: its
  // start (the buffer's data plus the view's offset) and its length in bytes.
  void* data = nullptr;
  std::size_t length = 0;
  NAPI_THROW_IF_FAILED(env, napi_get_buffer_info(env, value, &data, &length), ByteView{});
  return {static_cast<const unsigned char*>(data), length};
}

namespace {

// Whether every byte is below 0x80. Eight bytes at a time are folded with OR
// into one word, a block at a time, so a long text costs a fraction of what
// the host's UTF-8 decoder spends on it and a text that is not ASCII stops
// the test at its first block that isn't.
bool IsAscii(std::string_view bytes) {
  constexpr std::size_t kBlock = 4096;
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  const char* at = bytes.data();
  std::size_t left = bytes.size();
  for (; left >= 8;) {
    const std::size_t words = std::min(left, kBlock) / 8;
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < words; ++i) {
      std::uint64_t word;
      std::memcpy(&word, at + 8 * i, sizeof word);
      seen |= word;
    }
    if ((seen & kHighBits) != 0) return false;
    at += 8 * words;
    left -= 8 * words;
  }
  unsigned char seen = 0;
  for (std::size_t i = 0; i < left; ++i) seen |= static_cast<unsigned char>(at[i]);
  return seen < 0x80;
}

// ASCII bytes read the same as UTF-8 and as Latin-1, so for them the Latin-1
// creation gives the very string the UTF-8 one would, without the host
// decoding every byte first. Anything else is decoded as UTF-8, with the
// host's replacement of what is not valid.
Napi::String MakeString(Napi::Env env, std::string_view bytes, bool ascii) {
  napi_value result = nullptr;
  const napi_status status =
      ascii ? napi_create_string_latin1(env, bytes.data(), bytes.size(), &result)
            : napi_create_string_utf8(env, bytes.data(), bytes.size(), &result);
  NAPI_THROW_IF_FAILED(env, status, Napi::String());
  return Napi::String(env, result);
}

}  // namespace

Napi::String MakeString(Napi::Env env, std::string_view bytes) {
  return MakeString(env, bytes, IsAscii(bytes));
}

Napi::String MakeString(Napi::Env env, ByteBuffer& text) {
  const bool ascii = IsAscii(text.view());
  napi_value external = nullptr;
  if (ascii && text.size() >= kExternalStringFrom &&
      MakeExternalAsciiString(env, text.data(), text.size(), text.capacity(), false, &external)) {
    text.Release();  // the host's now
    return Napi::String(env, external);
  }
  return MakeString(env, text.view(), ascii);
}

Napi::String MakeAsciiString(Napi::Env env, std::string_view ascii) {
  return MakeString(env, ascii, true);
}

}  // namespace addon
