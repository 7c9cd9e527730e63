#include <cstdint>
#include <limits>

#include "addon/handlers.h"
#include "addon/required_arguments.h"
#include "addon/script_string_limit.h"
#include "addon/script_values.h"
#include "signing/url_signer.h"

namespace addon {

// A script string's UTF-8 takes at most three bytes per code unit, so no URL
// from a script reaches SignUrl's refusal of texts past a signed 32-bit count.
static_assert(3 * kLargestScriptStringBytes <=
                  static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
              "SignUrl takes every URL that a script can pass");

Napi::Value SignUrlHandler(const Napi::CallbackInfo& info) {
  RequireArguments(info, 1, {0});
  const Utf8Text url(info[0]);
  char signature[kUrlSignatureSize];
  SignUrl(url.view(), signature);
  return MakeAsciiString(info.Env(), std::string_view(signature, sizeof signature));
}

}  // namespace addon
