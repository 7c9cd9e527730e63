// The payload scramble: each body byte is XORed with the entry (position mod
// 255) of a 255-byte table. The operation is its own inverse, so the same
// routine scrambles and descrambles.
#pragma once

#include <cstddef>
#include <string>

namespace addon {

inline constexpr std::size_t kPayloadScrambleTableSize = 255;

// Writes the built-in table into table[0..255). The table is a secret of the
// build, kept masked in the binary: the caller wipes its copy after use
// (WipeBytes, or hold it in a settings::SecretBuffer).
void ReadPayloadScrambleTable(unsigned char* table);

// XORs body[i] with table[i mod 255] for every position i, table[0..255)
// being read only during the call; the copies of it that the routine makes
// are wiped before it returns.
void ApplyPayloadScramble(std::string& body, const unsigned char* table);

// The same with the built-in table, unmasked for the call and wiped after.
void ApplyPayloadScramble(std::string& body);

}  // namespace addon
