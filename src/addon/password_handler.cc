#include "addon/handlers.h"
#include "addon/required_arguments.h"
#include "addon/script_string_limit.h"
#include "addon/script_values.h"
#include "signing/password.h"

namespace addon {

Napi::Value DerivePasswordHandler(const Napi::CallbackInfo& info) {
  RequireArguments(info, 1, {0});
  // The text is the password but for its prefix: both are wiped after use.
  const WipedString text = ReadSecretUtf8String(info[0]);
  const WipedString password(DerivePassword(text.view(), kLargestScriptStringBytes));
  return MakeString(info.Env(), password.view());
}

}  // namespace addon
