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

#include "common/byte_buffer.h"
#include "common/scratch_buffer.h"
#include "common/wipe.h"

namespace addon {

// A view of a typed array's bytes; valid while the array is alive and unchanged.
struct ByteView {
  const unsigned char* data;
  std::size_t length;
};

std::string ReadUtf8String(const Napi::Value& value);

// The UTF-8 bytes of a script string, for the length of a call, read with
// one host call: straight into the object (on the caller's stack) when they
// fit there, else into heap memory sized for the longest UTF-8 the string
// can have; only a string past kOnePassUnits code units is measured first
// and then read. Fails as ReadUtf8String does. A secret's bytes are wiped
// when it ends.
class Utf8Text {
 public:
  enum class Secrecy { kPlain, kSecret };
  static constexpr std::size_t kInlineSize = 2048;
  static constexpr std::size_t kOnePassUnits = std::size_t{1} << 22;

  explicit Utf8Text(const Napi::Value& value, Secrecy secrecy = Secrecy::kPlain);
  Utf8Text(const Utf8Text&) = delete;
  Utf8Text& operator=(const Utf8Text&) = delete;

  std::string_view view() const { return {buffer_.data(), size_}; }
  std::size_t size() const { return size_; }

 private:
  ScratchBuffer<kInlineSize> buffer_;
  std::size_t size_ = 0;
};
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
// The same for the bytes of `text`. A long text that is all ASCII hands its
// memory to the host with the string where the host can take it
// (external_string.h), and `text` is empty after; otherwise it is copied.
Napi::String MakeString(Napi::Env env, ByteBuffer& text);
// The same for bytes that are all ASCII by their making (Base64, a
// signature): created as Latin-1, which for them is the same string, with
// no test and no decoding.
Napi::String MakeAsciiString(Napi::Env env, std::string_view ascii);

}  // namespace addon
