#include "signing/url_signer.h"

#include <cstdint>
#include <limits>

#include "failure.h"
#include "settings/build_settings.h"
#include "signing/base64.h"
#include "signing/hmac_sha1.h"

namespace addon {

std::string SignUrl(std::string_view url) {
  if (url.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw Failure(failure_code::kTextTooLong, "URL too long to sign");
  }
  // The key is kept in two halves and joined only for this call.
  std::string key = settings::UrlSigningKeyFirstHalf;
  key += settings::UrlSigningKeySecondHalf;

  HmacSha1 engine;
  unsigned char code[HmacSha1::kCodeSize];
  engine.Compute(reinterpret_cast<const unsigned char*>(url.data()),
                 static_cast<std::int32_t>(url.size()),
                 reinterpret_cast<const unsigned char*>(key.c_str()),
                 static_cast<std::int32_t>(std::char_traits<char>::length(key.c_str())), code);
  return Base64Encode(code, sizeof code);
}

}  // namespace addon
