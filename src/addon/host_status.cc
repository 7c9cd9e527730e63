#include "addon/host_status.h"

namespace addon {

// The answer is a Node-API status, which node-addon-api turns into an
// exception; so this one asks Node-API directly.
bool ScriptHalted(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) != napi_ok || pending) return false;
  // Coercing undefined runs no script, but like every call that could, it is
  // refused once the environment has stopped.
  napi_value undefined = nullptr;
  napi_value ignored = nullptr;
  if (napi_get_undefined(env, &undefined) != napi_ok) return false;
  return napi_coerce_to_bool(env, undefined, &ignored) == napi_pending_exception;
}

}  // namespace addon
