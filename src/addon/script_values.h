// Conversions between script values and the byte strings, booleans and
// integers that the core routines take. None of them coerces: a value of the
// wrong type fails by the failed-call rule with the host's own error, which
// node-addon-api throws as a Napi::Error (a TypeError for a value that is not
// a string, boolean or number, an Error otherwise).
#pragma once

#include <napi.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/wipe.h"

namespace addon {

// A view of a typed array's bytes; valid while the array is alive and unchanged.
struct ByteView {
  const unsigned char* data;
  std::size_t length;
};

std::string ReadUtf8String(const Napi::Value& value);
// The same, for a secret (a password, a key): its bytes are wiped when the
// result ends. The script string itself belongs to the host.
WipedString ReadSecretUtf8String(const Napi::Value& value);
bool ReadBoolean(const Napi::Value& value);
std::int32_t ReadInt32(const Napi::Value& value);
// Any typed array (not a DataView), read as the bytes of its own view: its
// offset into the buffer and its length in bytes, whatever its element type.
ByteView ReadTypedArrayBytes(const Napi::Value& value);

// Creates a script string from UTF-8 bytes and their exact length, so zero
// bytes inside survive.
Napi::String MakeString(Napi::Env env, std::string_view bytes);

}  // namespace addon
