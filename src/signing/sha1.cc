#include "signing/sha1.h"

#include <cstring>

#include "common/wipe.h"

namespace addon {
namespace {

inline std::uint32_t RotateLeft(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline std::uint32_t LoadBigEndian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

inline void StoreBigEndian(std::uint32_t x, unsigned char* p) {
  p[0] = static_cast<unsigned char>(x >> 24);
  p[1] = static_cast<unsigned char>(x >> 16);
  p[2] = static_cast<unsigned char>(x >> 8);
  p[3] = static_cast<unsigned char>(x);
}

// The four round functions of FIPS 180-4, written so that the compiler can
// fold them into the round's additions.
inline std::uint32_t Choose(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return d ^ (b & (c ^ d));
}
inline std::uint32_t Parity(std::uint32_t b, std::uint32_t c, std::uint32_t d) { return b ^ c ^ d; }
inline std::uint32_t Majority(std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  return (b & c) + (d & (b ^ c));
}

constexpr std::uint32_t kK0 = 0x5A827999;
constexpr std::uint32_t kK1 = 0x6ED9EBA1;
constexpr std::uint32_t kK2 = 0x8F1BBCDC;
constexpr std::uint32_t kK3 = 0xCA62C1D6;

// Word t of the schedule for t >= 16, written over word t - 16 in the
// sixteen-word window.
inline std::uint32_t Expand(std::uint32_t* w, int t) {
  const std::uint32_t x = w[(t - 3) & 15] ^ w[(t - 8) & 15] ^ w[(t - 14) & 15] ^ w[t & 15];
  return w[t & 15] = RotateLeft(x, 1);
}

// One round. Instead of shifting the five variables, callers rotate the
// names from one round to the next, so only e and b change here.
#define SHA1_ROUND(f, k, a, b, c, d, e, word)          \
  do {                                                 \
    e += RotateLeft(a, 5) + f(b, c, d) + (k) + (word); \
    b = RotateLeft(b, 30);                             \
  } while (0)

#define R0(a, b, c, d, e, t) \
  SHA1_ROUND(Choose, kK0, a, b, c, d, e, w[t] = LoadBigEndian(block + 4 * (t)))
#define R1(a, b, c, d, e, t) SHA1_ROUND(Choose, kK0, a, b, c, d, e, Expand(w, t))
#define R2(a, b, c, d, e, t) SHA1_ROUND(Parity, kK1, a, b, c, d, e, Expand(w, t))
#define R3(a, b, c, d, e, t) SHA1_ROUND(Majority, kK2, a, b, c, d, e, Expand(w, t))
#define R4(a, b, c, d, e, t) SHA1_ROUND(Parity, kK3, a, b, c, d, e, Expand(w, t))

// Padding: 0x80, then zero bytes up to 56 bytes in the last block.
constexpr unsigned char kPadding[Sha1::kBlockSize] = {0x80};

}  // namespace

void Sha1::Begin() {
  std::memcpy(chaining_, Sha1::kInitialHash, sizeof chaining_);
  bit_count_[0] = 0;
  bit_count_[1] = 0;
}

void Sha1::Resume(const std::uint32_t* chaining, std::uint32_t bytes) {
  std::memcpy(chaining_, chaining, sizeof chaining_);
  bit_count_[0] = bytes << 3;
  bit_count_[1] = bytes >> 29;
}

void Sha1::Absorb(const unsigned char* bytes, std::uint32_t count) {
  if (count == 0) return;  // an empty piece may come with a null pointer
  std::uint32_t used = (bit_count_[0] >> 3) & 63;
  const std::uint32_t low = bit_count_[0] + (count << 3);
  if (low < bit_count_[0]) ++bit_count_[1];
  bit_count_[0] = low;
  bit_count_[1] += count >> 29;

  std::uint32_t offset = 0;
  if (used + count > 63) {
    offset = 64 - used;
    std::memcpy(pending_ + used, bytes, offset);
    Compress(chaining_, pending_);
    // Whole blocks go straight from the caller's memory, in one call.
    const std::uint32_t whole = (count - offset) / 64;
    Compress(chaining_, bytes + offset, whole);
    offset += 64 * whole;
    used = 0;
  }
  std::memcpy(pending_ + used, bytes + offset, count - offset);
}

void Sha1::Finish() {
  unsigned char length[8];
  StoreBigEndian(bit_count_[1], length);
  StoreBigEndian(bit_count_[0], length + 4);

  // The same bytes as absorbing 0x80 and then single zero bytes until 56
  // bytes of the block are in use, in one call.
  const std::uint32_t used = (bit_count_[0] >> 3) & 63;
  Absorb(kPadding, used < 56 ? 56 - used : 120 - used);
  Absorb(length, sizeof length);

  for (int i = 0; i < 5; ++i) StoreBigEndian(chaining_[i], digest_ + 4 * i);

  // Wipe: no message byte and no usable chaining value stays behind.
  // Compressing the zeroed block once more leaves the work block all zero;
  // the SHA instructions never use it (an engine goes from them to the
  // portable rounds, never back), so with them it is zero already.
  WipeBytes(pending_, sizeof pending_);
  WipeBytes(chaining_, sizeof chaining_);
  WipeBytes(bit_count_, sizeof bit_count_);
  WipeBytes(length, sizeof length);
  if (!sha_instructions_) Compress(chaining_, pending_);
}

void Sha1::CopyDigest(unsigned char* destination) const {
  if (destination != nullptr) std::memcpy(destination, digest_, sizeof digest_);
}

void Sha1::Compress(std::uint32_t* chaining, const unsigned char* blocks, std::size_t count) {
  if (sha_instructions_) {
    if (count > 0) Sha1NiCompress(chaining, blocks, count);
    return;
  }
  for (; count > 0; --count, blocks += kBlockSize) CompressPortable(chaining, blocks);
}

void Sha1::CompressPair(std::uint32_t* first, const unsigned char* first_block,
                        std::uint32_t* second, const unsigned char* second_block) {
  if (sha_instructions_) {
    Sha1NiCompressPair(first, first_block, second, second_block);
    return;
  }
  CompressPortable(first, first_block);
  CompressPortable(second, second_block);
}

void Sha1::CompressPortable(std::uint32_t* chaining, const unsigned char* block) {
  // The first sixteen rounds read the block into the work block as they go.
  std::uint32_t* const w = work_;
  std::uint32_t a = chaining[0], b = chaining[1], c = chaining[2], d = chaining[3], e = chaining[4];

  // clang-format off
  R0(a, b, c, d, e, 0);   R0(e, a, b, c, d, 1);   R0(d, e, a, b, c, 2);   R0(c, d, e, a, b, 3);
  R0(b, c, d, e, a, 4);   R0(a, b, c, d, e, 5);   R0(e, a, b, c, d, 6);   R0(d, e, a, b, c, 7);
  R0(c, d, e, a, b, 8);   R0(b, c, d, e, a, 9);   R0(a, b, c, d, e, 10);  R0(e, a, b, c, d, 11);
  R0(d, e, a, b, c, 12);  R0(c, d, e, a, b, 13);  R0(b, c, d, e, a, 14);  R0(a, b, c, d, e, 15);
  R1(e, a, b, c, d, 16);  R1(d, e, a, b, c, 17);  R1(c, d, e, a, b, 18);  R1(b, c, d, e, a, 19);

  R2(a, b, c, d, e, 20);  R2(e, a, b, c, d, 21);  R2(d, e, a, b, c, 22);  R2(c, d, e, a, b, 23);
  R2(b, c, d, e, a, 24);  R2(a, b, c, d, e, 25);  R2(e, a, b, c, d, 26);  R2(d, e, a, b, c, 27);
  R2(c, d, e, a, b, 28);  R2(b, c, d, e, a, 29);  R2(a, b, c, d, e, 30);  R2(e, a, b, c, d, 31);
  R2(d, e, a, b, c, 32);  R2(c, d, e, a, b, 33);  R2(b, c, d, e, a, 34);  R2(a, b, c, d, e, 35);
  R2(e, a, b, c, d, 36);  R2(d, e, a, b, c, 37);  R2(c, d, e, a, b, 38);  R2(b, c, d, e, a, 39);

  R3(a, b, c, d, e, 40);  R3(e, a, b, c, d, 41);  R3(d, e, a, b, c, 42);  R3(c, d, e, a, b, 43);
  R3(b, c, d, e, a, 44);  R3(a, b, c, d, e, 45);  R3(e, a, b, c, d, 46);  R3(d, e, a, b, c, 47);
  R3(c, d, e, a, b, 48);  R3(b, c, d, e, a, 49);  R3(a, b, c, d, e, 50);  R3(e, a, b, c, d, 51);
  R3(d, e, a, b, c, 52);  R3(c, d, e, a, b, 53);  R3(b, c, d, e, a, 54);  R3(a, b, c, d, e, 55);
  R3(e, a, b, c, d, 56);  R3(d, e, a, b, c, 57);  R3(c, d, e, a, b, 58);  R3(b, c, d, e, a, 59);

  R4(a, b, c, d, e, 60);  R4(e, a, b, c, d, 61);  R4(d, e, a, b, c, 62);  R4(c, d, e, a, b, 63);
  R4(b, c, d, e, a, 64);  R4(a, b, c, d, e, 65);  R4(e, a, b, c, d, 66);  R4(d, e, a, b, c, 67);
  R4(c, d, e, a, b, 68);  R4(b, c, d, e, a, 69);  R4(a, b, c, d, e, 70);  R4(e, a, b, c, d, 71);
  R4(d, e, a, b, c, 72);  R4(c, d, e, a, b, 73);  R4(b, c, d, e, a, 74);  R4(a, b, c, d, e, 75);
  R4(e, a, b, c, d, 76);  R4(d, e, a, b, c, 77);  R4(c, d, e, a, b, 78);  R4(b, c, d, e, a, 79);
  // clang-format on

  chaining[0] += a;
  chaining[1] += b;
  chaining[2] += c;
  chaining[3] += d;
  chaining[4] += e;
}

#undef R0
#undef R1
#undef R2
#undef R3
#undef R4
#undef SHA1_ROUND

}  // namespace addon
