#include "signing/sha1_ni.h"

#if defined(__i386__) || defined(__x86_64__)
#define ADDON_SHA1_NI 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace addon {

#if defined(ADDON_SHA1_NI)
namespace {

bool AskCpu() {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid_max(0, nullptr) < 7) return false;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  const bool sha = (ebx & (1u << 29)) != 0;
  return ssse3 && sse41 && sha;
}

}  // namespace

bool Sha1NiAvailable() {
  static const bool available = AskCpu();
  return available;
}

// The instructions are enabled for this function alone: the rest of the
// module, and the portable rounds, stay runnable on processors without them.
__attribute__((target("sha,ssse3,sse4.1"))) void Sha1NiCompress(std::uint32_t* chaining,
                                                                const unsigned char* blocks,
                                                                std::size_t count) {
  // Bytes of each 32-bit word reversed (the message is big-endian) and the
  // words in the order the instructions expect.
  const __m128i byte_order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  __m128i abcd = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chaining));
  abcd = _mm_shuffle_epi32(abcd, 0x1B);
  __m128i e = _mm_set_epi32(static_cast<int>(chaining[4]), 0, 0, 0);

  for (; count > 0; --count, blocks += 64) {
    const __m128i abcd_start = abcd;
    const __m128i e_start = e;
    __m128i w[4];
    for (int i = 0; i < 4; ++i) {
      w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks + 16 * i)),
                              byte_order);
    }
    // Four rounds per step; the schedule words of step g replace those of
    // step g - 4 in the ring of four. `before` is abcd as it was before the
    // previous step, from which the next step's e is made.
    __m128i next_e = _mm_add_epi32(e, w[0]);
    __m128i before = abcd;
    abcd = _mm_sha1rnds4_epu32(abcd, next_e, 0);

#define ADDON_SHA1_NI_STEP(g, f)                                                             \
  do {                                                                                       \
    if ((g) >= 4) {                                                                          \
      w[(g) % 4] = _mm_sha1msg2_epu32(                                                       \
          _mm_xor_si128(_mm_sha1msg1_epu32(w[(g) % 4], w[((g) + 1) % 4]), w[((g) + 2) % 4]), \
          w[((g) + 3) % 4]);                                                                 \
    }                                                                                        \
    next_e = _mm_sha1nexte_epu32(before, w[(g) % 4]);                                        \
    before = abcd;                                                                           \
    abcd = _mm_sha1rnds4_epu32(abcd, next_e, f);                                             \
  } while (0)

    ADDON_SHA1_NI_STEP(1, 0);
    ADDON_SHA1_NI_STEP(2, 0);
    ADDON_SHA1_NI_STEP(3, 0);
    ADDON_SHA1_NI_STEP(4, 0);
    ADDON_SHA1_NI_STEP(5, 1);
    ADDON_SHA1_NI_STEP(6, 1);
    ADDON_SHA1_NI_STEP(7, 1);
    ADDON_SHA1_NI_STEP(8, 1);
    ADDON_SHA1_NI_STEP(9, 1);
    ADDON_SHA1_NI_STEP(10, 2);
    ADDON_SHA1_NI_STEP(11, 2);
    ADDON_SHA1_NI_STEP(12, 2);
    ADDON_SHA1_NI_STEP(13, 2);
    ADDON_SHA1_NI_STEP(14, 2);
    ADDON_SHA1_NI_STEP(15, 3);
    ADDON_SHA1_NI_STEP(16, 3);
    ADDON_SHA1_NI_STEP(17, 3);
    ADDON_SHA1_NI_STEP(18, 3);
    ADDON_SHA1_NI_STEP(19, 3);
#undef ADDON_SHA1_NI_STEP

    e = _mm_sha1nexte_epu32(before, e_start);
    abcd = _mm_add_epi32(abcd, abcd_start);
  }

  abcd = _mm_shuffle_epi32(abcd, 0x1B);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(chaining), abcd);
  chaining[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

#else

bool Sha1NiAvailable() { return false; }

void Sha1NiCompress(std::uint32_t*, const unsigned char*, std::size_t) {}

#endif

}  // namespace addon
