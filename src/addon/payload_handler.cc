#include <cstdint>
#include <iostream>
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

namespace {

// `d`'s steps, with the promise form's abort flag where it has one.
Napi::Value DecodeWith(const Napi::CallbackInfo& info, const std::int32_t* abort_flag) {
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

  const ByteBuffer text =
      DecodePayload(std::move(body), kLargestScriptStringBytes, std::cout, abort_flag);
  return MakeString(env, text.view());
}

}  // namespace

Napi::Value DecodePayloadHandler(const Napi::CallbackInfo& info) {
  return DecodeWith(info, nullptr);
}

Napi::Value PromiseDecodeHandler(const Napi::CallbackInfo& info) {
  if (!info[1].IsObject())
    throw Failure(failure_code::kArguments, "Wrong decode option: the options");
  const Napi::Value abort = info[1].As<Napi::Object>().Get("abort");
  if (!abort.IsTypedArray() || abort.As<Napi::TypedArray>().TypedArrayType() != napi_int32_array ||
      abort.As<Napi::TypedArray>().ElementLength() < 1) {
    throw Failure(failure_code::kArguments, "Wrong decode option: abort");
  }
  // The array stays alive with the options for the whole call, and a
  // SharedArrayBuffer is never detached.
  return DecodeWith(info, abort.As<Napi::Int32Array>().Data());
}

}  // namespace addon
