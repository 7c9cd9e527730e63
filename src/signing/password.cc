#include "signing/password.h"

#include <cstring>

#include "common/failure.h"
#include "settings/build_settings.h"
#include "signing/base64.h"

namespace addon {

namespace {
constexpr std::size_t kPrefixLength = sizeof settings::CredentialPrefix - 1;
}  // namespace

std::size_t DerivedPasswordSize(std::size_t text_size, std::size_t output_limit) {
  // Four characters for every three bytes or part of three; written so that
  // it cannot overflow for any text length.
  const std::size_t groups = text_size / 3 + (text_size % 3 != 0);
  if (output_limit < kPrefixLength || groups > (output_limit - kPrefixLength) / 4) {
    throw Failure(failure_code::kTextTooLong,
                  "Derived password is longer than the longest string the host accepts (" +
                      std::to_string(output_limit) + " bytes)");
  }
  return kPrefixLength + 4 * groups;
}

void WriteDerivedPassword(std::string_view text, char* out) {
  std::memcpy(out, settings::CredentialPrefix, kPrefixLength);
  WriteBase64(reinterpret_cast<const unsigned char*>(text.data()), text.size(),
              out + kPrefixLength);
}

std::string DerivePassword(std::string_view text, std::size_t output_limit) {
  std::string password(DerivedPasswordSize(text.size(), output_limit), '\0');
  WriteDerivedPassword(text, password.data());
  return password;
}

}  // namespace addon
