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
  // The wrapper reads the array's own type and length without testing the
  // element type, so any typed array gives its view's start and byte count.
  const auto array = value.As<Napi::Uint8Array>();
  return {array.Data(), array.ByteLength()};
}

Napi::String MakeString(Napi::Env env, std::string_view bytes) {
  return Napi::String::New(env, bytes.data(), bytes.size());
}

}  // namespace addon
