#include "addon/script_values.h"

#include <algorithm>

namespace addon {

std::string ReadUtf8String(const Napi::Value& value) {
  return value.As<Napi::String>().Utf8Value();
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

// Whether every byte is below 0x80. Looked at in blocks, each folded with OR
// (a loop that the compiler turns into vector code), so a long text costs a
// fraction of what the host's UTF-8 decoder spends on it and a text that is
// not ASCII stops the test at its first block that isn't.
bool IsAscii(std::string_view bytes) {
  constexpr std::size_t kBlock = 4096;
  const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
  for (std::size_t left = bytes.size(); left > 0;) {
    const std::size_t count = std::min(left, kBlock);
    unsigned char seen = 0;
    for (std::size_t i = 0; i < count; ++i) seen |= at[i];
    if (seen >= 0x80) return false;
    at += count;
    left -= count;
  }
  return true;
}

}  // namespace

Napi::String MakeString(Napi::Env env, std::string_view bytes) {
  // ASCII bytes read the same as UTF-8 and as Latin-1, so for them the
  // Latin-1 creation gives the very string the UTF-8 one would, without the
  // host decoding every byte first. Anything else is decoded as UTF-8, with
  // the host's replacement of what is not valid.
  napi_value result = nullptr;
  const napi_status status =
      IsAscii(bytes) ? napi_create_string_latin1(env, bytes.data(), bytes.size(), &result)
                     : napi_create_string_utf8(env, bytes.data(), bytes.size(), &result);
  NAPI_THROW_IF_FAILED(env, status, Napi::String());
  return Napi::String(env, result);
}

}  // namespace addon
