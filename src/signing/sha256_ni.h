// SHA-256 compression with the CPU's SHA instructions (x86 SHA extensions),
// for the processors that have them; every other processor runs the portable
// rounds of sha256.cc. Both give the same state for the same blocks.
#pragma once

#include <cstddef>
#include <cstdint>

namespace addon {

// Whether this processor has the SHA extensions (and the SSSE3 and SSE4.1
// that the code uses with them): the same question as for SHA-1, whose
// instructions come with the same feature bit.
bool Sha256NiAvailable();

// Compresses `count` consecutive 64-byte blocks into the eight state words.
// Only to be called when Sha256NiAvailable().
void Sha256NiCompress(std::uint32_t* state, const unsigned char* blocks, std::size_t count);

// The same for two independent streams of `count` blocks each, side by side
// on one thread (about the time of one stream where the rounds' latency is
// what bounds it). Only when Sha256NiAvailable().
void Sha256NiCompressPair(std::uint32_t* state_a, const unsigned char* a, std::uint32_t* state_b,
                          const unsigned char* b, std::size_t count);

}  // namespace addon
