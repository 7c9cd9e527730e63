// Base64 of whole groups with vector instructions, for the processors that
// have them: SSSE3 (16 characters a step) and, in the 64-bit build, AVX2 (32
// characters a step) and AVX-512's byte permutes on 256-bit registers
// (kVbmi: AVX512_VBMI with AVX512VL, 32 characters in three instructions). The encoder (base64.h)
// asks the CPU once which one to take and writes what is left, and everything on processors without
// them, with its portable code; every path gives the same characters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace addon {

enum class Base64Path : std::uint8_t { kPortable, kSsse3, kAvx2, kVbmi };

// The fastest path this processor and this build have. Asked of the CPU once
// per process.
Base64Path FastestBase64Path();

// Whether `path` can run here (kPortable always can).
bool Base64PathAvailable(Base64Path path);

// Encodes as many whole groups of three bytes from `bytes` as the path's
// steps take without reading past `count` bytes, writes their characters to
// `out` and returns the number of bytes taken (a multiple of 3; 0 for
// kPortable, or when `count` is too short for one step). Only for a path
// that Base64PathAvailable() accepts.
std::size_t EncodeBase64Groups(Base64Path path, const unsigned char* bytes, std::size_t count,
                               char* out);

}  // namespace addon
