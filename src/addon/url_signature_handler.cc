#include "addon/argument_test.h"
#include "addon/handlers.h"
#include "addon/script_values.h"
#include "signing/url_signer.h"

namespace addon {

Napi::Value SignUrlHandler(const Napi::CallbackInfo& info) {
  RequireArguments(info, 1, {0});
  const std::string url = ReadUtf8String(info[0]);
  return MakeString(info.Env(), SignUrl(url));
}

}  // namespace addon
