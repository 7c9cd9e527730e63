// The URL signature shared with the server: the Base64 text (28 characters)
// of HMAC-SHA1 of the URL's bytes under the build's URL signing key.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace addon {

inline constexpr std::size_t kUrlSignatureSize = 28;

std::string SignUrl(std::string_view url);
// The same signature written to `signature` (kUrlSignatureSize characters).
void SignUrl(std::string_view url, char* signature);

}  // namespace addon
