#include "signing/password.h"

#include "settings/build_settings.h"
#include "signing/base64.h"

namespace addon {

std::string DerivePassword(std::string_view text) {
  std::string password = settings::CredentialPrefix;
  AppendBase64(password, text);
  return password;
}

}  // namespace addon
