// The call boundary around every handler. node-addon-api's own wrapper throws
// a Napi::Error's value into the script; this layer adds the module's rule
// for its own failures: any other exception becomes a script TypeError with
// the exception's text. When the environment has stopped running script (a
// worker being terminated or exiting), nothing is raised: the call just ends.
#pragma once

#include <napi.h>

#include <exception>

#include "addon/host_status.h"

namespace addon {

using Handler = Napi::Value (*)(const Napi::CallbackInfo&);

// Throws a TypeError with `message` into the script and returns null, which
// the host drops for the pending TypeError.
Napi::Value RaiseTypeError(Napi::Env env, const char* message);

template <Handler handler>
Napi::Value CallBoundary(const Napi::CallbackInfo& info) {
  try {
    return handler(info);
  } catch (const Napi::Error&) {
    // Napi::Error is a std::exception too; it must reach the script as the
    // value that it holds, so it is passed on before the general case.
    if (ScriptHalted(info.Env())) return Napi::Value();
    throw;
  } catch (const std::exception& failure) {
    return RaiseTypeError(info.Env(), failure.what());
  } catch (...) {
    return RaiseTypeError(info.Env(), "Unknown native failure");
  }
}

}  // namespace addon
