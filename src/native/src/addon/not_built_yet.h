// Placeholder body for exports whose core routine is still being written.
#pragma once

#include <napi.h>

namespace addon {

[[noreturn]] inline void NotBuiltYet(napi_env env) { throw Napi::Error::New(env, "not built yet"); }

}  // namespace addon
