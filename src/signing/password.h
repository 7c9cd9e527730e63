// The password that `pwd` derives: the credential prefix, then the Base64 of
// the text's bytes. No key, salt or time goes in, so equal texts give equal
// passwords.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace addon {

// A password longer than `output_limit` bytes is not built: a Failure
// (kTextTooLong) says so before any of it is encoded.
std::string DerivePassword(std::string_view text, std::size_t output_limit);

}  // namespace addon
