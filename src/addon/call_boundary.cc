#include "addon/call_boundary.h"

namespace addon {

Napi::Value RaiseFailure(Napi::Env env, const char* code, const char* message,
                         std::optional<int> result_code) {
  if (ScriptHalted(env)) return Napi::Value();
  Napi::Error error = Napi::TypeError::New(env, message);
  error.Set("code", Napi::String::New(env, code));
  if (result_code) error.Set("resultCode", Napi::Number::New(env, *result_code));
  error.ThrowAsJavaScriptException();
  return env.Null();
}

}  // namespace addon
