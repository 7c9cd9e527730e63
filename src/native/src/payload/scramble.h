// The payload scramble: each body byte is XORed with the entry (position mod
// 255) of the built-in 255-byte table. The operation is its own inverse, so
// the same routine scrambles and descrambles.
#pragma once

#include <string>

namespace addon {

void ApplyPayloadScramble(std::string& body);

}  // namespace addon
