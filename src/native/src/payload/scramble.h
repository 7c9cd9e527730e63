// The payload scramble: each body byte is XORed with the entry (position mod
// 255) of a 255-byte table. The operation is its own inverse, so the same
// routine scrambles and descrambles.
#pragma once

#include <array>
#include <cstddef>
#include <string>

namespace addon {

inline constexpr std::size_t kScrambleTableSize = 255;
using ScrambleTable = std::array<unsigned char, kScrambleTableSize>;

// XORs body[i] with table[i mod 255] for every position i. The table is only
// read during the call; the copies of it that the routine makes are cleared
// before it returns.
void ApplyPayloadScramble(std::string& body, const ScrambleTable& table);

}  // namespace addon
