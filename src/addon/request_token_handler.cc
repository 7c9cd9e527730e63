#include "addon/handlers.h"
#include "addon/required_arguments.h"
#include "addon/script_string_limit.h"
#include "addon/script_values.h"
#include "signing/request_token.h"

namespace addon {

Napi::Value BuildRequestTokenHandler(const Napi::CallbackInfo& info) {
  RequireArguments(info, 7, {0, 1, 3});
  const Utf8Text url(info[0]);
  const Utf8Text user_id(info[1]);
  const bool member = ReadBoolean(info[2]);
  const Utf8Text user_token(info[3]);
  const std::int32_t fl = ReadInt32(info[4]);
  const std::int32_t lc = ReadInt32(info[5]);
  const Utf8Text campaign(info[6]);
  // The token is the label, a space and Base64: all ASCII.
  return MakeAsciiString(
      info.Env(), BuildRequestToken(url.view(), user_id.view(), member, user_token.view(), fl, lc,
                                    campaign.view(), kLargestScriptStringBytes));
}

}  // namespace addon
