#include "addon/call_boundary.h"

namespace addon {

Napi::Value RaiseTypeError(Napi::Env env, const char* message) {
  if (ScriptHalted(env)) return Napi::Value();
  Napi::TypeError::New(env, message).ThrowAsJavaScriptException();
  return env.Null();
}

}  // namespace addon
