#include "addon/argument_test.h"
#include "addon/handlers.h"
#include "addon/not_built_yet.h"
#include "addon/script_values.h"

namespace addon {

Napi::Value ExtractWithPassword(const Napi::CallbackInfo& info) {
  RequireArguments(info, 3, {0, 1, 2});
  napi_env env = info.Env();
  const std::string archive_path = ReadUtf8String(env, info[0]);
  const std::string target_folder = ReadUtf8String(env, info[1]);
  const std::string password = ReadUtf8String(env, info[2]);
  NotBuiltYet(env);
}

Napi::Value ExtractWithProvidedKey(const Napi::CallbackInfo& info) {
  RequireArguments(info, 2, {0, 1});
  napi_env env = info.Env();
  const std::string archive_path = ReadUtf8String(env, info[0]);
  const std::string target_folder = ReadUtf8String(env, info[1]);
  NotBuiltYet(env);
}

}  // namespace addon
