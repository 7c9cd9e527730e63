// SHA-1 compression with the CPU's SHA instructions (x86 SHA extensions,
// "SHA-NI"), for the processors that have them. Every other processor runs
// the portable rounds of sha1.cc; both give the same chaining words for the
// same block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace addon {

// Whether this processor has the SHA extensions (and the SSSE3 and SSE4.1
// that the code below uses with them). Asked of the CPU once per process.
bool Sha1NiAvailable();

// Compresses `count` consecutive 64-byte blocks into the five chaining words.
// Only to be called when Sha1NiAvailable().
void Sha1NiCompress(std::uint32_t* chaining, const unsigned char* blocks, std::size_t count);

// Two independent compressions of one block each, interleaved so that the
// processor overlaps them. Only when Sha1NiAvailable().
void Sha1NiCompressPair(std::uint32_t* first, const unsigned char* first_block,
                        std::uint32_t* second, const unsigned char* second_block);

// The iterations of PBKDF2-HMAC-SHA1 for `lanes` independent output blocks
// at once, all in registers: `rounds` times, each lane's 20-byte code `u`
// (five words) is replaced by HMAC of itself, from the saved inner and outer
// pad states, and XORed into its `sum`. Only when Sha1NiAvailable().
void Sha1NiIterate(const std::uint32_t* inner, const std::uint32_t* outer, std::uint32_t* u,
                   std::uint32_t* sum, std::size_t lanes, std::uint32_t rounds);

}  // namespace addon
