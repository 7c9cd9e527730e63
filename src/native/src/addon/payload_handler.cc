#include "addon/handlers.h"
#include "addon/key_provider.h"
#include "addon/not_built_yet.h"
#include "addon/script_values.h"

namespace addon {

Napi::Value DecodePayloadHandler(const Napi::CallbackInfo& info) {
  napi_env env = info.Env();
  const ByteView payload = ReadTypedArrayBytes(env, info[0]);
  (void)payload;
  NotBuiltYet(env);
}

}  // namespace addon
