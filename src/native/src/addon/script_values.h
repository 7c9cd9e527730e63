// Conversions between script values and the byte strings, booleans and
// integers that the core routines take. None of them coerces: a value of the
// wrong type fails by the failed-call rule with the host's own error.
#pragma once

#include <napi.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace addon {

// A view of a typed array's bytes; valid while the array is alive and unchanged.
struct ByteView {
  const unsigned char* data;
  std::size_t length;
};

std::string ReadUtf8String(napi_env env, napi_value value);
bool ReadBoolean(napi_env env, napi_value value);
std::int32_t ReadInt32(napi_env env, napi_value value);
ByteView ReadTypedArrayBytes(napi_env env, napi_value value);

// Creates a script string from UTF-8 bytes and their exact length, so zero
// bytes inside survive.
Napi::Value MakeString(napi_env env, std::string_view bytes);
Napi::Value MakeBoolean(napi_env env, bool value);
Napi::Value MakeUndefined(napi_env env);
Napi::Value MakeNull(napi_env env);

// Creates a TypeError with the message, throws it into the script and returns
// null; the host ends the call with the pending TypeError. In an environment
// that no longer runs script it raises nothing and returns an empty value.
Napi::Value RaiseTypeError(napi_env env, std::string_view message);

}  // namespace addon
