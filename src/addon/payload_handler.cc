#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "addon/call_boundary.h"
#include "addon/handlers.h"
#include "addon/key_provider.h"
#include "addon/script_string_limit.h"
#include "addon/script_values.h"
#include "common/failure.h"
#include "payload/payload_decoder.h"

namespace addon {

namespace {
constexpr std::size_t kPayloadHeaderSize = 2;  // its value is ignored

// The payload's body, read as d reads it, once the provider has answered.
std::string BodyAfterProvider(const Napi::CallbackInfo& info) {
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
  return body;
}

// The result codes of the "4444:<code>" lines that `passes` holds.
std::vector<int> PassResults(const std::string& passes) {
  std::vector<int> results;
  std::istringstream lines(passes);
  std::string line;
  constexpr std::string_view kPrefix = "4444:";
  while (std::getline(lines, line)) {
    if (line.compare(0, kPrefix.size(), kPrefix) == 0) {
      results.push_back(std::stoi(line.substr(kPrefix.size())));
    }
  }
  return results;
}

// The promise form's abort flag: an Int32Array over a SharedArrayBuffer in
// the options. The array stays alive with the options for the whole call,
// and a SharedArrayBuffer is never detached.
const std::int32_t* AbortFlagOf(const Napi::Value& options) {
  if (!options.IsObject()) {
    throw Failure(failure_code::kArguments, "Wrong decode option: the options");
  }
  const Napi::Value abort = options.As<Napi::Object>().Get("abort");
  if (!abort.IsTypedArray() || abort.As<Napi::TypedArray>().TypedArrayType() != napi_int32_array ||
      abort.As<Napi::TypedArray>().ElementLength() < 1) {
    throw Failure(failure_code::kArguments, "Wrong decode option: abort");
  }
  return abort.As<Napi::Int32Array>().Data();
}

}  // namespace

Napi::Value DecodePayloadHandler(const Napi::CallbackInfo& info) {
  std::string body = BodyAfterProvider(info);
  ByteBuffer text = DecodePayload(std::move(body), kLargestScriptStringBytes);
  return MakeString(info.Env(), text);
}

Napi::Value PromiseDecodeHandler(const Napi::CallbackInfo& info) {
  const Napi::Env env = info.Env();
  const std::int32_t* abort_flag = AbortFlagOf(info[1]);
  std::string body = BodyAfterProvider(info);
  // The pass lines are kept, not written: a worker's standard output is the
  // application's, and the codes go to the caller on a failure instead.
  std::ostringstream passes;
  try {
    ByteBuffer text = DecodePayload(std::move(body), kLargestScriptStringBytes, passes, abort_flag);
    return MakeString(env, text);
  } catch (const Failure& failure) {
    if (ScriptHalted(env)) return Napi::Value();
    Napi::Error error = DetailedFailureError(env, failure);
    const std::vector<int> results = PassResults(passes.str());
    Napi::Array codes = Napi::Array::New(env, results.size());
    for (std::size_t n = 0; n < results.size(); ++n) {
      codes.Set(static_cast<std::uint32_t>(n), Napi::Number::New(env, results[n]));
    }
    error.Set("inflateResults", codes);
    error.ThrowAsJavaScriptException();
    return env.Null();
  }
}

}  // namespace addon
