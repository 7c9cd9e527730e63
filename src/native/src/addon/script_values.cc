#include "addon/script_values.h"

#include "addon/host_status.h"

namespace addon {

std::string ReadUtf8String(napi_env env, napi_value value) {
  std::size_t length = 0;
  ThrowIfFailed(env, napi_get_value_string_utf8(env, value, nullptr, 0, &length));
  std::string bytes(length, '\0');
  // The host writes a terminating zero as well; a std::string has room for it.
  ThrowIfFailed(env, napi_get_value_string_utf8(env, value, bytes.data(), length + 1, &length));
  bytes.resize(length);
  return bytes;
}

bool ReadBoolean(napi_env env, napi_value value) {
  bool result = false;
  ThrowIfFailed(env, napi_get_value_bool(env, value, &result));
  return result;
}

std::int32_t ReadInt32(napi_env env, napi_value value) {
  std::int32_t result = 0;
  ThrowIfFailed(env, napi_get_value_int32(env, value, &result));
  return result;
}

ByteView ReadTypedArrayBytes(napi_env env, napi_value value) {
  napi_typedarray_type type;
  std::size_t element_count = 0;
  void* element_data = nullptr;
  napi_value array_buffer;
  std::size_t byte_offset = 0;
  ThrowIfFailed(env, napi_get_typedarray_info(env, value, &type, &element_count, &element_data,
                                              &array_buffer, &byte_offset));
  void* data = nullptr;
  std::size_t length = 0;
  ThrowIfFailed(env, napi_get_buffer_info(env, value, &data, &length));
  return {static_cast<const unsigned char*>(data), length};
}

Napi::Value MakeString(napi_env env, std::string_view bytes) {
  napi_value result;
  ThrowIfFailed(env, napi_create_string_utf8(env, bytes.data(), bytes.size(), &result));
  return Napi::Value(env, result);
}

Napi::Value MakeBoolean(napi_env env, bool value) {
  napi_value result;
  ThrowIfFailed(env, napi_get_boolean(env, value, &result));
  return Napi::Value(env, result);
}

Napi::Value MakeUndefined(napi_env env) {
  napi_value result;
  ThrowIfFailed(env, napi_get_undefined(env, &result));
  return Napi::Value(env, result);
}

Napi::Value MakeNull(napi_env env) {
  napi_value result;
  ThrowIfFailed(env, napi_get_null(env, &result));
  return Napi::Value(env, result);
}

Napi::Value RaiseTypeError(napi_env env, std::string_view message) {
  if (ScriptHalted(env)) return Napi::Value();
  napi_value text;
  ThrowIfFailed(env, napi_create_string_utf8(env, message.data(), message.size(), &text));
  napi_value error;
  ThrowIfFailed(env, napi_create_type_error(env, nullptr, text, &error));
  ThrowIfFailed(env, napi_throw(env, error));
  return MakeNull(env);
}

}  // namespace addon
