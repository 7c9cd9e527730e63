#include "addon/handlers.h"
#include "addon/required_arguments.h"
#include "addon/script_string_limit.h"
#include "addon/script_values.h"
#include "signing/request_token.h"

namespace addon {

Napi::Value BuildRequestTokenHandler(const Napi::CallbackInfo& info) {
  RequireArguments(info, 7, {0, 1, 3});
  const std::string url = ReadUtf8String(info[0]);
  const std::string user_id = ReadUtf8String(info[1]);
  const bool member = ReadBoolean(info[2]);
  const std::string user_token = ReadUtf8String(info[3]);
  const std::int32_t fl = ReadInt32(info[4]);
  const std::int32_t lc = ReadInt32(info[5]);
  const std::string campaign = ReadUtf8String(info[6]);
  return MakeString(info.Env(), BuildRequestToken(url, user_id, member, user_token, fl, lc,
                                                  campaign, kLargestScriptStringBytes));
}

}  // namespace addon
