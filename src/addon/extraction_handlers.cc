#include <string>

#include "addon/handlers.h"
#include "addon/key_provider.h"
#include "addon/package_password.h"
#include "addon/required_arguments.h"
#include "addon/script_values.h"
#include "archive/extract_archive.h"

// A failure of the extraction itself reaches the script through the call
// boundary, as a TypeError with its text; the reader has been closed by then.

namespace addon {

Napi::Value ExtractWithPassword(const Napi::CallbackInfo& info) {
  RequireArguments(info, 3, {0, 1, 2});
  std::string archive_path = ReadUtf8String(info[0]);
  std::string target_folder = ReadUtf8String(info[1]);
  const WipedString password = ReadSecretUtf8String(info[2]);
  return Napi::Boolean::New(info.Env(),
                            ExtractArchive(archive_path, target_folder, password.str()));
}

Napi::Value ExtractWithProvidedKey(const Napi::CallbackInfo& info) {
  RequireArguments(info, 2, {0, 1});
  std::string archive_path = ReadUtf8String(info[0]);
  std::string target_folder = ReadUtf8String(info[1]);
  // The provider runs before any path is converted or touched; if it throws
  // or returns no string, nothing is extracted.
  const WipedString key = ReadSecretUtf8String(CallKeyProvider(info.Env()));
  const PackagePassword password(key.str());
  return Napi::Boolean::New(info.Env(),
                            ExtractArchive(archive_path, target_folder, password.text()));
}

}  // namespace addon
