#include "addon/call_boundary.h"

#include "addon/script_values.h"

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

Napi::Value RaiseDetailedFailure(Napi::Env env, const Failure& failure) {
  if (ScriptHalted(env)) return Napi::Value();
  DetailedFailureError(env, failure).ThrowAsJavaScriptException();
  return env.Null();
}

Napi::Error DetailedFailureError(Napi::Env env, const Failure& failure) {
  Napi::Error error = Napi::TypeError::New(env, failure.what());
  error.Set("code", Napi::String::New(env, failure.detailed_code()));
  if (failure.result_code())
    error.Set("resultCode", Napi::Number::New(env, *failure.result_code()));
  if (!failure.entry().empty()) error.Set("entry", MakeString(env, failure.entry()));
  if (const std::optional<SystemCause>& system = failure.system_error()) {
    Napi::Object cause = Napi::Object::New(env);
    cause.Set("code", Napi::String::New(env, system->code));
    cause.Set("syscall", Napi::String::New(env, system->syscall));
    if (system->number != 0) cause.Set("errno", Napi::Number::New(env, system->number));
    if (!system->message.empty()) cause.Set("message", MakeString(env, system->message));
    error.Set("system", cause);
  }
  return error;
}

}  // namespace addon
