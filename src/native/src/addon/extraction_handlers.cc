#include <exception>
#include <string>

#include "addon/argument_test.h"
#include "addon/handlers.h"
#include "addon/key_provider.h"
#include "addon/script_values.h"
#include "archive/extract_archive.h"
#include "settings/build_settings.h"

namespace addon {
namespace {

// Every failure of the extraction itself reaches the script as a TypeError
// with its text; the reader has been closed by then.
Napi::Value Extract(napi_env env, std::string& archive_path, std::string& target_folder,
                    const std::string& password) {
  bool written;
  try {
    written = ExtractArchive(archive_path, target_folder, password);
  } catch (const std::exception& failure) {
    return RaiseTypeError(env, failure.what());
  }
  return MakeBoolean(env, written);
}

}  // namespace

Napi::Value ExtractWithPassword(const Napi::CallbackInfo& info) {
  RequireArguments(info, 3, {0, 1, 2});
  napi_env env = info.Env();
  std::string archive_path = ReadUtf8String(env, info[0]);
  std::string target_folder = ReadUtf8String(env, info[1]);
  const std::string password = ReadUtf8String(env, info[2]);
  return Extract(env, archive_path, target_folder, password);
}

Napi::Value ExtractWithProvidedKey(const Napi::CallbackInfo& info) {
  RequireArguments(info, 2, {0, 1});
  napi_env env = info.Env();
  std::string archive_path = ReadUtf8String(env, info[0]);
  std::string target_folder = ReadUtf8String(env, info[1]);
  // The provider runs before any path is converted or touched; if it throws
  // or returns no string, nothing is extracted.
  const std::string key = ReadUtf8String(env, CallKeyProvider(env, {}));
  std::string password = settings::PackagePasswordPart1;
  password += settings::PackagePasswordPart2;
  password += key;
  return Extract(env, archive_path, target_folder, password);
}

}  // namespace addon
