#include "signing/base64_vector.h"

#if defined(__i386__) || defined(__x86_64__)
#define ADDON_BASE64_SSSE3 1
#include <cpuid.h>
#include <immintrin.h>
#endif
#if defined(__x86_64__)
#define ADDON_BASE64_AVX2 1
#define ADDON_BASE64_VBMI 1
#endif

namespace addon {

#if defined(ADDON_BASE64_SSSE3)

// The entry points realign the stack, as the SHA-1 code's do: a 32-bit
// Windows host may call with a stack aligned to 4 bytes only.
#if defined(__i386__)
#define ADDON_BASE64_ENTRY(isa) __attribute__((target(isa), force_align_arg_pointer))
#else
#define ADDON_BASE64_ENTRY(isa) __attribute__((target(isa)))
#endif
#define ADDON_BASE64_TARGET(isa) __attribute__((target(isa)))

namespace {

struct CpuFeatures {
  bool ssse3 = false;
  bool avx2 = false;
  bool vbmi = false;
};

CpuFeatures AskCpu() {
  CpuFeatures features;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
  features.ssse3 = (ecx & (1u << 9)) != 0;
  // AVX2 needs the instructions and an operating system that saves the
  // 256-bit registers (OSXSAVE, then XCR0's SSE and AVX state bits).
  const bool osxsave = (ecx & (1u << 27)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  if (!osxsave || !avx || __get_cpuid_max(0, nullptr) < 7) return features;
  unsigned int xcr0_low = 0, xcr0_high = 0;
  __asm__("xgetbv" : "=a"(xcr0_low), "=d"(xcr0_high) : "c"(0));
  if ((xcr0_low & 0x6) != 0x6) return features;
  __cpuid_count(7, 0, eax, ebx, ecx, edx);
  features.avx2 = (ebx & (1u << 5)) != 0;
  // The byte permutes (AVX512_VBMI) on 256-bit registers (AVX512VL), with
  // AVX512F and BW under them, and the system saving the mask and upper
  // register state (XCR0 bits 5 to 7).
  const bool avx512 = (ebx & (1u << 16)) != 0 && (ebx & (1u << 30)) != 0 &&
                      (ebx & (1u << 31)) != 0 && (ecx & (1u << 1)) != 0;
  features.vbmi = features.avx2 && avx512 && (xcr0_low & 0xE0) == 0xE0;
  return features;
}

const CpuFeatures& Features() {
  static const CpuFeatures features = AskCpu();
  return features;
}

// Both vector paths take the same two steps (W. Mula and D. Lemire's
// method) on each 16-byte lane, whose first 12 bytes are four groups:
//
//  1. Values: a byte shuffle puts group g's bytes b0 b1 b2 into the 32-bit
//     word of its four characters as b1 b0 b2 b1, so that every 6-bit value
//     lies at a fixed place in one 16-bit half; two masked multiplies move
//     the four values into the word's four bytes.
//  2. Characters: each value plus an offset that depends only on its range
//     (A-Z, a-z, 0-9, "+", "/"). A saturating subtraction and a comparison
//     give the range's index (52..61 -> 1..10, 62 -> 11, 63 -> 12, 26..51 ->
//     0, 0..25 -> 13), and a byte shuffle looks the offset up.

ADDON_BASE64_TARGET("ssse3") __m128i Values(__m128i groups) {
  const __m128i spread =
      _mm_shuffle_epi8(groups, _mm_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m128i high = _mm_mulhi_epu16(_mm_and_si128(spread, _mm_set1_epi32(0x0fc0fc00)),
                                       _mm_set1_epi32(0x04000040));
  const __m128i low = _mm_mullo_epi16(_mm_and_si128(spread, _mm_set1_epi32(0x003f03f0)),
                                      _mm_set1_epi32(0x01000010));
  return _mm_or_si128(high, low);
}

ADDON_BASE64_TARGET("ssse3") __m128i Characters(__m128i values) {
  __m128i range = _mm_subs_epu8(values, _mm_set1_epi8(51));
  const __m128i upper = _mm_cmpgt_epi8(_mm_set1_epi8(26), values);
  range = _mm_or_si128(range, _mm_and_si128(upper, _mm_set1_epi8(13)));
  const __m128i offsets =
      _mm_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                    '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  return _mm_add_epi8(values, _mm_shuffle_epi8(offsets, range));
}

ADDON_BASE64_ENTRY("ssse3")
std::size_t EncodeSsse3(const unsigned char* bytes, std::size_t count, char* out) {
  // Each step reads 16 bytes and takes 12 of them.
  std::size_t taken = 0;
  for (; count - taken >= 16; taken += 12, out += 16) {
    const __m128i groups = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + taken));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), Characters(Values(groups)));
  }
  return taken;
}

#if defined(ADDON_BASE64_AVX2)

// The same steps on two lanes at once.
ADDON_BASE64_TARGET("avx2") __m256i Values(__m256i groups) {
  const __m256i spread = _mm256_shuffle_epi8(
      groups, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                               1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
  const __m256i high = _mm256_mulhi_epu16(_mm256_and_si256(spread, _mm256_set1_epi32(0x0fc0fc00)),
                                          _mm256_set1_epi32(0x04000040));
  const __m256i low = _mm256_mullo_epi16(_mm256_and_si256(spread, _mm256_set1_epi32(0x003f03f0)),
                                         _mm256_set1_epi32(0x01000010));
  return _mm256_or_si256(high, low);
}

ADDON_BASE64_TARGET("avx2") __m256i Characters(__m256i values) {
  __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
  const __m256i upper = _mm256_cmpgt_epi8(_mm256_set1_epi8(26), values);
  range = _mm256_or_si256(range, _mm256_and_si256(upper, _mm256_set1_epi8(13)));
  const __m256i offsets =
      _mm256_setr_epi8('a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0,  //
                       'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, '+' - 62, '/' - 63, 'A', 0, 0);
  return _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
}

ADDON_BASE64_ENTRY("avx2")
std::size_t EncodeAvx2(const unsigned char* bytes, std::size_t count, char* out) {
  // Each step takes 24 bytes: the low lane's 12 from the step's start and
  // the high lane's 12 from 12 bytes on, each read as 16, so 28 bytes must
  // be there.
  std::size_t taken = 0;
  for (; count - taken >= 28; taken += 24, out += 32) {
    const unsigned char* at = bytes + taken;
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 12));
    const __m256i groups = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), Characters(Values(groups)));
  }
  return taken;
}

#endif

#if defined(ADDON_BASE64_VBMI)

// With byte permutes the two steps take three instructions for eight
// groups: one permute puts group g's bytes as b1 b0 b2 b1 into its 32-bit
// word (as in Values above), a multishift copies each 6-bit value, from its
// fixed bit offset in the word (10, 4, 22 and 16), into a byte of its own,
// and a two-register permute looks each value up in the alphabet, whose
// 64 characters fill two registers (it reads the low 6 bits of each byte).
#define ADDON_BASE64_VBMI_ISA "avx2,avx512f,avx512bw,avx512vl,avx512vbmi"

ADDON_BASE64_ENTRY(ADDON_BASE64_VBMI_ISA)
std::size_t EncodeVbmi(const unsigned char* bytes, std::size_t count, char* out) {
  const __m256i spread =
      _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                       13, 12, 14, 13, 16, 15, 17, 16, 19, 18, 20, 19, 22, 21, 23, 22);
  const __m256i offsets = _mm256_set1_epi64x(0x3036242a1016040aLL);
  const __m256i low_alphabet =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdef"));
  const __m256i high_alphabet =
      _mm256_loadu_si256(reinterpret_cast<const __m256i*>("ghijklmnopqrstuvwxyz0123456789+/"));
  constexpr __mmask32 kAllLanes = ~__mmask32{0};
  // Each step reads 32 bytes and takes 24 of them.
  std::size_t taken = 0;
  for (; count - taken >= 32; taken += 24, out += 32) {
    const __m256i groups = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + taken));
    // The zero-masking forms with every lane kept: the same instructions,
    // without the undefined source that GCC 12 warns of in the plain ones.
    const __m256i words = _mm256_maskz_permutexvar_epi8(kAllLanes, spread, groups);
    const __m256i values = _mm256_maskz_multishift_epi64_epi8(kAllLanes, offsets, words);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_permutex2var_epi8(low_alphabet, values, high_alphabet));
  }
  // A tail of 16 to 31 bytes still holds one or two SSSE3 steps.
  return taken + EncodeSsse3(bytes + taken, count - taken, out);
}

#endif

}  // namespace

bool Base64PathAvailable(Base64Path path) {
  switch (path) {
    case Base64Path::kPortable:
      return true;
    case Base64Path::kSsse3:
      return Features().ssse3;
    case Base64Path::kAvx2:
#if defined(ADDON_BASE64_AVX2)
      return Features().avx2;
#else
      return false;
#endif
    case Base64Path::kVbmi:
#if defined(ADDON_BASE64_VBMI)
      return Features().vbmi;
#else
      return false;
#endif
  }
  return false;
}

Base64Path FastestBase64Path() {
  static const Base64Path fastest = Base64PathAvailable(Base64Path::kVbmi)   ? Base64Path::kVbmi
                                    : Base64PathAvailable(Base64Path::kAvx2) ? Base64Path::kAvx2
                                    : Base64PathAvailable(Base64Path::kSsse3)
                                        ? Base64Path::kSsse3
                                        : Base64Path::kPortable;
  return fastest;
}

std::size_t EncodeBase64Groups(Base64Path path, const unsigned char* bytes, std::size_t count,
                               char* out) {
  switch (path) {
    case Base64Path::kSsse3:
      return EncodeSsse3(bytes, count, out);
#if defined(ADDON_BASE64_AVX2)
    case Base64Path::kAvx2:
      return EncodeAvx2(bytes, count, out);
#endif
#if defined(ADDON_BASE64_VBMI)
    case Base64Path::kVbmi:
      return EncodeVbmi(bytes, count, out);
#endif
    default:
      return 0;
  }
}

#else

bool Base64PathAvailable(Base64Path path) { return path == Base64Path::kPortable; }

Base64Path FastestBase64Path() { return Base64Path::kPortable; }

std::size_t EncodeBase64Groups(Base64Path, const unsigned char*, std::size_t, char*) { return 0; }

#endif

}  // namespace addon
