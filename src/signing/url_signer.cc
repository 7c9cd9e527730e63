#include "signing/url_signer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/failure.h"
#include "common/secret.h"
#include "settings/build_settings.h"
#include "signing/base64.h"
#include "signing/hmac_sha1.h"

namespace addon {

std::string SignUrl(std::string_view url) {
  if (url.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
    throw Failure(failure_code::kTextTooLong, "URL too long to sign");
  }
  // The key is kept in two masked halves and joined only for this call.
  constexpr std::size_t kFirstHalf = settings::UrlSigningKeyFirstHalf.kSize;
  settings::SecretBuffer<kFirstHalf + settings::UrlSigningKeySecondHalf.kSize> key;
  settings::UnmaskInto(settings::UrlSigningKeyFirstHalf, key.data());
  settings::UnmaskInto(settings::UrlSigningKeySecondHalf, key.data() + kFirstHalf);
  // The key's length is that of its text: the bytes before a zero byte, if any.
  const auto key_length = std::find(key.data(), key.data() + key.size(), 0) - key.data();

  HmacSha1 engine;
  unsigned char code[HmacSha1::kCodeSize];
  engine.Compute(reinterpret_cast<const unsigned char*>(url.data()),
                 static_cast<std::int32_t>(url.size()), key.data(),
                 static_cast<std::int32_t>(key_length), code);
  return Base64Encode(code, sizeof code);
}

}  // namespace addon
