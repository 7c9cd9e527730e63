// The failed-call rule: any Node-API call that does not succeed turns into a
// thrown Napi::Error that carries the host's pending exception or an error
// built from the host's last error record. And the one case where nothing is
// thrown: an environment that can no longer run script.
#pragma once

#include <napi.h>

namespace addon {

// Whether the environment has stopped running script: a worker that is being
// terminated, or whose script called process.exit(). Node-API then refuses
// every call that needs script, throwing included, with napi_pending_exception
// although no exception is pending (napi_cannot_run_js is only reported to
// modules of Node-API 10 and later). Such a call just ends: nothing can reach
// its caller, and the worker is going away.
bool ScriptHalted(napi_env env);

// An error that holds no value. node-addon-api throws nothing into the script
// for it, so throwing it only unwinds the native call.
inline Napi::Error HaltedError(napi_env env) { return Napi::Error(env, nullptr); }

// Napi::Error::New(env) reads the last error record first, hands on a pending
// exception unchanged, and otherwise makes a TypeError for the four
// "expected" statuses and an Error for the rest, with "Error in native
// callback" when the host gives no message.
inline void ThrowIfFailed(napi_env env, napi_status status) {
  if (status == napi_ok) return;
  if (status == napi_pending_exception && ScriptHalted(env)) throw HaltedError(env);
  throw Napi::Error::New(env);
}

}  // namespace addon
