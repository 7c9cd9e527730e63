#include "addon/script_values.h"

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

Napi::String MakeString(Napi::Env env, std::string_view bytes) {
  return Napi::String::New(env, bytes.data(), bytes.size());
}

}  // namespace addon
