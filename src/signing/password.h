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

// The two steps of DerivePassword, for a caller with its own memory: the
// password's length for a text of `text_size` bytes (with the same Failure
// past `output_limit`), then the password itself, written to `out`, which
// has room for that many bytes.
std::size_t DerivedPasswordSize(std::size_t text_size, std::size_t output_limit);
void WriteDerivedPassword(std::string_view text, char* out);

}  // namespace addon
