#include "signing/sha256_ni.h"

#include "signing/sha1_ni.h"
#include "signing/sha256_constants.h"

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
          current, _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * g)));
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
            current,
            _mm_load_si128(reinterpret_cast<const __m128i*>(kSha256RoundConstants + 4 * g)));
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
