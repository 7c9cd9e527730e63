#include "addon/handlers.h"
#include "addon/required_arguments.h"
#include "addon/script_string_limit.h"
#include "addon/script_values.h"
#include "signing/password.h"

namespace addon {

Napi::Value DerivePasswordHandler(const Napi::CallbackInfo& info) {
  RequireArguments(info, 1, {0});
  const std::string text = ReadUtf8String(info[0]);
  return MakeString(info.Env(), DerivePassword(text, kLargestScriptStringBytes));
}

}  // namespace addon
