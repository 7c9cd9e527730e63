// The password that `pwd` derives: the credential prefix, then the Base64 of
// the text's bytes. No key, salt or time goes in, so equal texts give equal
// passwords.
#pragma once

#include <string>
#include <string_view>

namespace addon {

std::string DerivePassword(std::string_view text);

}  // namespace addon
