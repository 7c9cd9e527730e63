#include "signing/url_signer.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "common/failure.h"
#include "common/secret.h"
#include "common/wipe.h"
#include "settings/build_settings.h"
#include "signing/base64.h"
#include "signing/hmac_sha1.h"

namespace addon {

std::string SignUrl(std::string_view url) {
  std::string signature(kUrlSignatureSize, '\0');
  SignUrl(url, signature.data());
  return signature;
}

void SignUrl(std::string_view url, char* signature) {
  // HmacSha1 counts the text in signed 32 bits, and a longer text must not be
  // signed over a cut-short count. A script string never comes near that (its
  // UTF-8 is at most three bytes for each of V8's 2^29 code units; the handler
  // asserts it), so only a direct caller with a longer text can fail here.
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
  static_assert(
      decltype(key)::size() <= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()),
      "the key's length is passed as a signed 32-bit count");

  HmacSha1 engine;
  unsigned char code[HmacSha1::kCodeSize];
  engine.Compute(reinterpret_cast<const unsigned char*>(url.data()),
                 static_cast<std::int32_t>(url.size()), key.data(),
                 static_cast<std::int32_t>(key_length), code);
  WriteBase64(code, sizeof code, signature);
  WipeBytes(code, sizeof code);
}

}  // namespace addon
