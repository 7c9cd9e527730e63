#include <string>

#include "addon/handlers.h"
#include "addon/key_provider.h"
#include "addon/script_string_limit.h"
#include "addon/script_values.h"
#include "common/failure.h"
#include "payload/payload_decoder.h"

namespace addon {

namespace {
constexpr std::size_t kPayloadHeaderSize = 2;  // its value is ignored
}  // namespace

Napi::Value DecodePayloadHandler(const Napi::CallbackInfo& info) {
  const Napi::Env env = info.Env();
  const ByteView payload = ReadTypedArrayBytes(info[0]);
  if (payload.length < kPayloadHeaderSize) {
    throw Failure(
        failure_code::kPayloadTooShort,
        "Payload too short: expected at least 2 bytes, got " + std::to_string(payload.length));
  }
  // Copied before the provider runs: script code in the provider may change
  // or detach the buffer.
  std::string body(reinterpret_cast<const char*>(payload.data) + kPayloadHeaderSize,
                   payload.length - kPayloadHeaderSize);

  // The provider must answer a string, but its value does not enter the
  // decoding: every payload uses the built-in scramble table.
  ReadSecretUtf8String(CallKeyProvider(env));

  ByteBuffer text = DecodePayload(std::move(body), kLargestScriptStringBytes);
  return MakeString(env, text);
}

}  // namespace addon
