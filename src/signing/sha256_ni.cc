#include "signing/sha256_ni.h"

#include "signing/sha1_ni.h"

#if defined(__i386__) || defined(__x86_64__)
#define ADDON_SHA256_NI 1
#include <immintrin.h>
#endif

namespace addon {

#if defined(ADDON_SHA256_NI)

#define ADDON_SHA256_NI_TARGET __attribute__((target("sha,ssse3,sse4.1")))
// Realigned stack: a 32-bit Windows host may call with a stack aligned to 4
// bytes only, and 16-byte values spilled there use aligned instructions.
#if defined(__i386__)
#define ADDON_SHA256_NI_ENTRY ADDON_SHA256_NI_TARGET __attribute__((force_align_arg_pointer))
#else
#define ADDON_SHA256_NI_ENTRY ADDON_SHA256_NI_TARGET
#endif

bool Sha256NiAvailable() { return Sha1NiAvailable(); }

namespace {

alignas(16) constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

}  // namespace

// The instructions are enabled for this function alone: the rest of the
// module, and the portable rounds, stay runnable on processors without them.
ADDON_SHA256_NI_ENTRY void Sha256NiCompress(std::uint32_t* state, const unsigned char* blocks,
                                            std::size_t count) {
  // Bytes of each 32-bit word reversed: the message is big-endian.
  const __m128i byte_order = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  // The instructions keep the state as ABEF and CDGH.
  __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
  __m128i state1 =
      _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);

  for (; count > 0; --count, blocks += 64) {
    const __m128i abef_start = state0;
    const __m128i cdgh_start = state1;
    __m128i w[4];
    // Sixteen steps of four rounds; the schedule words of step g + 4 replace
    // those of step g in the ring of four as soon as they can be made.
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
      __m128i& current = w[g % 4];
      if (g < 4) {
        current = _mm_shuffle_epi8(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * g)), byte_order);
      }
      __m128i message = _mm_add_epi32(
          current, _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * g)));
      state1 = _mm_sha256rnds2_epu32(state1, state0, message);
      if (g >= 3 && g <= 14) {
        __m128i& next = w[(g + 1) % 4];
        next = _mm_add_epi32(next, _mm_alignr_epi8(current, w[(g + 3) % 4], 4));
        next = _mm_sha256msg2_epu32(next, current);
      }
      message = _mm_shuffle_epi32(message, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, message);
      if (g >= 1 && g <= 12) {
        __m128i& previous = w[(g + 3) % 4];
        previous = _mm_sha256msg1_epu32(previous, current);
      }
    }
    state0 = _mm_add_epi32(state0, abef_start);
    state1 = _mm_add_epi32(state1, cdgh_start);
  }

  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

#if defined(__x86_64__)
// Two independent streams of `count` blocks each, their rounds interleaved:
// one stream's rounds wait on the latency of the instruction before, so a
// second stream fills the gaps. x86-64 only: it needs the sixteen vector
// registers that 32-bit code lacks.
ADDON_SHA256_NI_ENTRY void Sha256NiCompressPair(std::uint32_t* state_a, const unsigned char* a,
                                                std::uint32_t* state_b, const unsigned char* b,
                                                std::size_t count) {
  const __m128i byte_order = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
  __m128i s0[2], s1[2];
  std::uint32_t* const states[2] = {state_a, state_b};
  for (int lane = 0; lane < 2; ++lane) {
    const __m128i tmp =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(states[lane])), 0xB1);
    const __m128i efgh = _mm_shuffle_epi32(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(states[lane] + 4)), 0x1B);
    s0[lane] = _mm_alignr_epi8(tmp, efgh, 8);
    s1[lane] = _mm_blend_epi16(efgh, tmp, 0xF0);
  }
  for (; count > 0; --count, a += 64, b += 64) {
    const unsigned char* const blocks[2] = {a, b};
    const __m128i start0[2] = {s0[0], s0[1]};
    const __m128i start1[2] = {s1[0], s1[1]};
    __m128i w[2][4];
#pragma GCC unroll 16
    for (int g = 0; g < 16; ++g) {
#pragma GCC unroll 2
      for (int lane = 0; lane < 2; ++lane) {
        __m128i& current = w[lane][g % 4];
        if (g < 4) {
          current = _mm_shuffle_epi8(
              _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[lane] + 16 * g)), byte_order);
        }
        __m128i message = _mm_add_epi32(
            current, _mm_load_si128(reinterpret_cast<const __m128i*>(kRoundConstants + 4 * g)));
        s1[lane] = _mm_sha256rnds2_epu32(s1[lane], s0[lane], message);
        if (g >= 3 && g <= 14) {
          __m128i& next = w[lane][(g + 1) % 4];
          next = _mm_add_epi32(next, _mm_alignr_epi8(current, w[lane][(g + 3) % 4], 4));
          next = _mm_sha256msg2_epu32(next, current);
        }
        message = _mm_shuffle_epi32(message, 0x0E);
        s0[lane] = _mm_sha256rnds2_epu32(s0[lane], s1[lane], message);
        if (g >= 1 && g <= 12) {
          __m128i& previous = w[lane][(g + 3) % 4];
          previous = _mm_sha256msg1_epu32(previous, current);
        }
      }
    }
    for (int lane = 0; lane < 2; ++lane) {
      s0[lane] = _mm_add_epi32(s0[lane], start0[lane]);
      s1[lane] = _mm_add_epi32(s1[lane], start1[lane]);
    }
  }
  for (int lane = 0; lane < 2; ++lane) {
    const __m128i tmp = _mm_shuffle_epi32(s0[lane], 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(s1[lane], 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(states[lane]), _mm_blend_epi16(tmp, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(states[lane] + 4), _mm_alignr_epi8(dchg, tmp, 8));
  }
}
#else
void Sha256NiCompressPair(std::uint32_t* state_a, const unsigned char* a, std::uint32_t* state_b,
                          const unsigned char* b, std::size_t count) {
  Sha256NiCompress(state_a, a, count);
  Sha256NiCompress(state_b, b, count);
}
#endif

#else

bool Sha256NiAvailable() { return false; }

void Sha256NiCompress(std::uint32_t*, const unsigned char*, std::size_t) {}
void Sha256NiCompressPair(std::uint32_t*, const unsigned char*, std::uint32_t*,
                          const unsigned char*, std::size_t) {}

#endif

}  // namespace addon
