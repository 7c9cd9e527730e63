#include <stdexcept>
#include <string>

#include "addon/handlers.h"
#include "addon/key_provider.h"
#include "addon/script_string_limit.h"
#include "addon/script_values.h"
#include "payload/payload_decoder.h"
#include "settings/build_settings.h"

namespace addon {

namespace {
constexpr std::size_t kPayloadHeaderSize = 2;  // its value is ignored
}  // namespace

Napi::Value DecodePayloadHandler(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  const ByteView payload = ReadTypedArrayBytes(env, info[0]);
  if (payload.length < kPayloadHeaderSize) {
    throw std::invalid_argument("Payload too short: expected at least 2 bytes, got " +
                                std::to_string(payload.length));
  }
  // Copied before the provider runs: script code in the provider may change
  // or detach the buffer.
  std::string body(reinterpret_cast<const char*>(payload.data) + kPayloadHeaderSize,
                   payload.length - kPayloadHeaderSize);

  // The provider must answer a string, but its value does not enter the
  // decoding: every payload uses the built-in scramble table.
  ReadUtf8String(env, CallKeyProvider(env, {}));

  const ByteBuffer text =
      DecodePayload(std::move(body), settings::PayloadScrambleTable, kLargestScriptStringBytes);
  return MakeString(env, text.view());
}

}  // namespace addon
