#include "signing/sha1_ni.h"

#if defined(__i386__) || defined(__x86_64__)
#define ADDON_SHA1_NI 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace addon {

#if defined(ADDON_SHA1_NI)

#define ADDON_SHA1_NI_TARGET __attribute__((target("sha,ssse3,sse4.1")))
// The entry points realign the stack: a 32-bit Windows host may call with a
// stack aligned to 4 bytes only, and the 16-byte values spilled there are
// read and written with aligned instructions.
#if defined(__i386__)
#define ADDON_SHA1_NI_ENTRY ADDON_SHA1_NI_TARGET __attribute__((force_align_arg_pointer))
#else
#define ADDON_SHA1_NI_ENTRY ADDON_SHA1_NI_TARGET
#endif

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
ADDON_SHA1_NI_ENTRY void Sha1NiCompress(std::uint32_t* chaining, const unsigned char* blocks,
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

ADDON_SHA1_NI_ENTRY void Sha1NiCompressPair(std::uint32_t* first, const unsigned char* first_block,
                                            std::uint32_t* second,
                                            const unsigned char* second_block) {
  const __m128i byte_order = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
  std::uint32_t* const chaining[2] = {first, second};
  const unsigned char* const blocks[2] = {first_block, second_block};
  __m128i abcd[2], e_start[2], abcd_start[2], next_e[2], before[2], w[2][4];
  for (int l = 0; l < 2; ++l) {
    abcd[l] =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(chaining[l])), 0x1B);
    e_start[l] = _mm_set_epi32(static_cast<int>(chaining[l][4]), 0, 0, 0);
    abcd_start[l] = abcd[l];
    for (int i = 0; i < 4; ++i) {
      w[l][i] = _mm_shuffle_epi8(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(blocks[l] + 16 * i)), byte_order);
    }
    next_e[l] = _mm_add_epi32(e_start[l], w[l][0]);
    before[l] = abcd[l];
    abcd[l] = _mm_sha1rnds4_epu32(abcd[l], next_e[l], 0);
  }
  // The steps of Sha1NiCompress, each taken by both lanes in turn.
#define ADDON_SHA1_NI_PAIR_STEP(g, f)                                                              \
  for (int l = 0; l < 2; ++l) {                                                                    \
    if ((g) >= 4) {                                                                                \
      w[l][(g) % 4] =                                                                              \
          _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w[l][(g) % 4], w[l][((g) + 1) % 4]), \
                                           w[l][((g) + 2) % 4]),                                   \
                             w[l][((g) + 3) % 4]);                                                 \
    }                                                                                              \
    next_e[l] = _mm_sha1nexte_epu32(before[l], w[l][(g) % 4]);                                     \
    before[l] = abcd[l];                                                                           \
    abcd[l] = _mm_sha1rnds4_epu32(abcd[l], next_e[l], f);                                          \
  }
  ADDON_SHA1_NI_PAIR_STEP(1, 0)
  ADDON_SHA1_NI_PAIR_STEP(2, 0)
  ADDON_SHA1_NI_PAIR_STEP(3, 0)
  ADDON_SHA1_NI_PAIR_STEP(4, 0)
  ADDON_SHA1_NI_PAIR_STEP(5, 1)
  ADDON_SHA1_NI_PAIR_STEP(6, 1)
  ADDON_SHA1_NI_PAIR_STEP(7, 1)
  ADDON_SHA1_NI_PAIR_STEP(8, 1)
  ADDON_SHA1_NI_PAIR_STEP(9, 1)
  ADDON_SHA1_NI_PAIR_STEP(10, 2)
  ADDON_SHA1_NI_PAIR_STEP(11, 2)
  ADDON_SHA1_NI_PAIR_STEP(12, 2)
  ADDON_SHA1_NI_PAIR_STEP(13, 2)
  ADDON_SHA1_NI_PAIR_STEP(14, 2)
  ADDON_SHA1_NI_PAIR_STEP(15, 3)
  ADDON_SHA1_NI_PAIR_STEP(16, 3)
  ADDON_SHA1_NI_PAIR_STEP(17, 3)
  ADDON_SHA1_NI_PAIR_STEP(18, 3)
  ADDON_SHA1_NI_PAIR_STEP(19, 3)
#undef ADDON_SHA1_NI_PAIR_STEP
  for (int l = 0; l < 2; ++l) {
    const __m128i e = _mm_sha1nexte_epu32(before[l], e_start[l]);
    const __m128i sum = _mm_shuffle_epi32(_mm_add_epi32(abcd[l], abcd_start[l]), 0x1B);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(chaining[l]), sum);
    chaining[l][4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
  }
}

namespace {

// The words of one lane of Sha1NiIterate: the state as the instructions
// hold it (abcd = A, B, C, D from the highest word down; e = E in the
// highest word, zeros below it).
struct Lane {
  __m128i abcd;
  __m128i e;
};

// One compression of the 64-byte block whose first 20 bytes are the digest
// in `message`, followed by the padding of a 84-byte message (a pad block
// and a digest); `lanes` independent ones, interleaved so that the
// processor overlaps them.
template <int kLanes>
ADDON_SHA1_NI_TARGET inline void CompressDigests(const Lane& start, const Lane* message,
                                                 Lane* out) {
  const __m128i padding = _mm_set_epi32(0, static_cast<int>(0x80000000u), 0, 0);
  const __m128i length = _mm_set_epi32(0, 0, 0, 84 * 8);
  __m128i w[kLanes][4];
  __m128i abcd[kLanes], before[kLanes], next_e[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    w[l][0] = message[l].abcd;
    w[l][1] = _mm_or_si128(message[l].e, padding);
    w[l][2] = _mm_setzero_si128();
    w[l][3] = length;
    next_e[l] = _mm_add_epi32(start.e, w[l][0]);
    before[l] = start.abcd;
    abcd[l] = _mm_sha1rnds4_epu32(start.abcd, next_e[l], 0);
  }
#define ADDON_SHA1_NI_LANES_STEP(g, f)                                                             \
  for (int l = 0; l < kLanes; ++l) {                                                               \
    if ((g) >= 4) {                                                                                \
      w[l][(g) % 4] =                                                                              \
          _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w[l][(g) % 4], w[l][((g) + 1) % 4]), \
                                           w[l][((g) + 2) % 4]),                                   \
                             w[l][((g) + 3) % 4]);                                                 \
    }                                                                                              \
    next_e[l] = _mm_sha1nexte_epu32(before[l], w[l][(g) % 4]);                                     \
    before[l] = abcd[l];                                                                           \
    abcd[l] = _mm_sha1rnds4_epu32(abcd[l], next_e[l], f);                                          \
  }
  ADDON_SHA1_NI_LANES_STEP(1, 0)
  ADDON_SHA1_NI_LANES_STEP(2, 0)
  ADDON_SHA1_NI_LANES_STEP(3, 0)
  ADDON_SHA1_NI_LANES_STEP(4, 0)
  ADDON_SHA1_NI_LANES_STEP(5, 1)
  ADDON_SHA1_NI_LANES_STEP(6, 1)
  ADDON_SHA1_NI_LANES_STEP(7, 1)
  ADDON_SHA1_NI_LANES_STEP(8, 1)
  ADDON_SHA1_NI_LANES_STEP(9, 1)
  ADDON_SHA1_NI_LANES_STEP(10, 2)
  ADDON_SHA1_NI_LANES_STEP(11, 2)
  ADDON_SHA1_NI_LANES_STEP(12, 2)
  ADDON_SHA1_NI_LANES_STEP(13, 2)
  ADDON_SHA1_NI_LANES_STEP(14, 2)
  ADDON_SHA1_NI_LANES_STEP(15, 3)
  ADDON_SHA1_NI_LANES_STEP(16, 3)
  ADDON_SHA1_NI_LANES_STEP(17, 3)
  ADDON_SHA1_NI_LANES_STEP(18, 3)
  ADDON_SHA1_NI_LANES_STEP(19, 3)
#undef ADDON_SHA1_NI_LANES_STEP
  for (int l = 0; l < kLanes; ++l) {
    out[l].e = _mm_sha1nexte_epu32(before[l], start.e);
    out[l].abcd = _mm_add_epi32(abcd[l], start.abcd);
  }
}

ADDON_SHA1_NI_TARGET Lane LoadLane(const std::uint32_t* words) {
  return {_mm_set_epi32(static_cast<int>(words[0]), static_cast<int>(words[1]),
                        static_cast<int>(words[2]), static_cast<int>(words[3])),
          _mm_set_epi32(static_cast<int>(words[4]), 0, 0, 0)};
}

ADDON_SHA1_NI_TARGET void StoreLane(const Lane& lane, std::uint32_t* words) {
  words[0] = static_cast<std::uint32_t>(_mm_extract_epi32(lane.abcd, 3));
  words[1] = static_cast<std::uint32_t>(_mm_extract_epi32(lane.abcd, 2));
  words[2] = static_cast<std::uint32_t>(_mm_extract_epi32(lane.abcd, 1));
  words[3] = static_cast<std::uint32_t>(_mm_extract_epi32(lane.abcd, 0));
  words[4] = static_cast<std::uint32_t>(_mm_extract_epi32(lane.e, 3));
}

template <int kLanes>
ADDON_SHA1_NI_ENTRY void IterateLanes(const std::uint32_t* inner, const std::uint32_t* outer,
                                      std::uint32_t* u, std::uint32_t* sum, std::uint32_t rounds) {
  const Lane inner_start = LoadLane(inner);
  const Lane outer_start = LoadLane(outer);
  Lane lanes[kLanes], sums[kLanes], hashed[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    lanes[l] = LoadLane(u + 5 * l);
    sums[l] = LoadLane(sum + 5 * l);
  }
  for (std::uint32_t round = 0; round < rounds; ++round) {
    CompressDigests<kLanes>(inner_start, lanes, hashed);
    CompressDigests<kLanes>(outer_start, hashed, lanes);
    for (int l = 0; l < kLanes; ++l) {
      sums[l].abcd = _mm_xor_si128(sums[l].abcd, lanes[l].abcd);
      sums[l].e = _mm_xor_si128(sums[l].e, lanes[l].e);
    }
  }
  for (int l = 0; l < kLanes; ++l) {
    StoreLane(lanes[l], u + 5 * l);
    StoreLane(sums[l], sum + 5 * l);
  }
}

}  // namespace

void Sha1NiIterate(const std::uint32_t* inner, const std::uint32_t* outer, std::uint32_t* u,
                   std::uint32_t* sum, std::size_t lanes, std::uint32_t rounds) {
  for (; lanes >= 4; lanes -= 4, u += 20, sum += 20) IterateLanes<4>(inner, outer, u, sum, rounds);
  if (lanes == 3) IterateLanes<3>(inner, outer, u, sum, rounds);
  if (lanes == 2) IterateLanes<2>(inner, outer, u, sum, rounds);
  if (lanes == 1) IterateLanes<1>(inner, outer, u, sum, rounds);
}

#else

bool Sha1NiAvailable() { return false; }

void Sha1NiCompress(std::uint32_t*, const unsigned char*, std::size_t) {}

void Sha1NiCompressPair(std::uint32_t*, const unsigned char*, std::uint32_t*,
                        const unsigned char*) {}

void Sha1NiIterate(const std::uint32_t*, const std::uint32_t*, std::uint32_t*, std::uint32_t*,
                   std::size_t, std::uint32_t) {}

#endif

}  // namespace addon
