#include "addon/argument_test.h"
#include "addon/handlers.h"
#include "addon/script_values.h"
#include "signing/request_token.h"

namespace addon {

Napi::Value BuildRequestTokenHandler(const Napi::CallbackInfo& info) {
  RequireArguments(info, 7, {0, 1, 3});
  napi_env env = info.Env();
  const std::string url = ReadUtf8String(env, info[0]);
  const std::string user_id = ReadUtf8String(env, info[1]);
  const bool member = ReadBoolean(env, info[2]);
  const std::string user_token = ReadUtf8String(env, info[3]);
  const std::int32_t fl = ReadInt32(env, info[4]);
  const std::int32_t lc = ReadInt32(env, info[5]);
  const std::string campaign = ReadUtf8String(env, info[6]);
  return MakeString(env, BuildRequestToken(url, user_id, member, user_token, fl, lc, campaign));
}

}  // namespace addon
