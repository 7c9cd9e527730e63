// The URL signature shared with the server: the Base64 text (28 characters)
// of HMAC-SHA1 of the URL's bytes under the build's URL signing key.
#pragma once

#include <string>
#include <string_view>

namespace addon {

std::string SignUrl(std::string_view url);

}  // namespace addon
