#include "addon/call_boundary.h"

namespace addon {

Napi::Value RaiseFailure(Napi::Env env, const char* code, const char* message,
                         std::optional<int> result_code, const SystemCause* cause) {
  if (ScriptHalted(env)) return Napi::Value();
  Napi::Error error = Napi::TypeError::New(env, message);
  error.Set("code", Napi::String::New(env, code));
  if (result_code) error.Set("resultCode", Napi::Number::New(env, *result_code));
  if (cause != nullptr) {
    Napi::Error system = Napi::Error::New(env, cause->message);
    system.Set("code", Napi::String::New(env, cause->code));
    system.Set("errno", Napi::Number::New(env, cause->number));
    system.Set("syscall", Napi::String::New(env, cause->syscall));
    // As `new Error(message, { cause })` has it: own, not enumerable.
    error.Value().DefineProperty(Napi::PropertyDescriptor::Value(
        "cause", system.Value(),
        static_cast<napi_property_attributes>(napi_writable | napi_configurable)));
  }
  error.ThrowAsJavaScriptException();
  return env.Null();
}

}  // namespace addon
