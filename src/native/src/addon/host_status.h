// The failed-call rule: any Node-API call that does not succeed turns into a
// thrown Napi::Error that carries the host's pending exception or an error
// built from the host's last error record.
#pragma once

#include <napi.h>

namespace addon {

// Napi::Error::New(env) reads the last error record first, hands on a pending
// exception unchanged, and otherwise makes a TypeError for the four
// "expected" statuses and an Error for the rest, with "Error in native
// callback" when the host gives no message.
inline void ThrowIfFailed(napi_env env, napi_status status) {
  if (status != napi_ok) throw Napi::Error::New(env);
}

}  // namespace addon
