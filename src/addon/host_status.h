// Whether the host environment can still run script.
#pragma once

#include <napi.h>

namespace addon {

// True when the environment has stopped running script: a worker that is
// being terminated, or whose script called process.exit(). Node-API then
// refuses every call that needs script, throwing included, with
// napi_pending_exception although no exception is pending (napi_cannot_run_js
// is only reported to modules of Node-API 10 and later). Nothing can reach the
// caller of such a call, and the worker is going away: the call just ends.
bool ScriptHalted(napi_env env);

}  // namespace addon
