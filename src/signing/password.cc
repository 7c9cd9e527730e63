#include "signing/password.h"

#include "common/failure.h"
#include "settings/build_settings.h"
#include "signing/base64.h"

namespace addon {

std::string DerivePassword(std::string_view text, std::size_t output_limit) {
  constexpr std::size_t kPrefixLength = sizeof settings::CredentialPrefix - 1;
  // Four characters for every three bytes or part of three; written so that
  // it cannot overflow for any text length.
  const std::size_t groups = text.size() / 3 + (text.size() % 3 != 0);
  if (output_limit < kPrefixLength || groups > (output_limit - kPrefixLength) / 4) {
    throw Failure(failure_code::kTextTooLong,
                  "Derived password is longer than the longest string the host accepts (" +
                      std::to_string(output_limit) + " bytes)");
  }
  std::string password = settings::CredentialPrefix;
  AppendBase64(password, text);
  return password;
}

}  // namespace addon
