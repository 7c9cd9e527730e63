/*
 * Computes SHA-256 digests by folding 64-byte blocks into eight state words. Absorb passes whole
 * blocks to Compress, which picks the CPU instructions or the portable rounds, and holds a
 * leftover of under 64 bytes in pending_. The byte count does double duty: modulo 64 it says how
 * much of pending_ is filled, and Finish encodes it as the message length. The pair function
 * advances two engines together over their whole blocks, then lets each finish its own tail.
 */
#include "signing/sha256.h"

#include <cstring>

#include "signing/sha256_constants.h"
#include "signing/sha256_ni.h"

namespace addon {
namespace {

constexpr std::uint32_t kInitialState[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};

// n must stay within 1 to 31, because a shift by 32 is undefined; the callers here pass 2 to 25.
inline std::uint32_t Rotate(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t LoadBigEndian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

inline void StoreBigEndian(std::uint32_t v, unsigned char* p) {
  p[0] = static_cast<unsigned char>(v >> 24);
  p[1] = static_cast<unsigned char>(v >> 16);
  p[2] = static_cast<unsigned char>(v >> 8);
  p[3] = static_cast<unsigned char>(v);
}

void PortableCompress(std::uint32_t* state, const unsigned char* blocks, std::size_t count) {
  for (; count > 0; --count, blocks += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i) w[i] = LoadBigEndian(blocks + 4 * i);
    // Each later word depends on words up to sixteen places back, so the schedule must be filled
    // in ascending order.
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotate(w[i - 15], 7) ^ Rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotate(w[i - 2], 17) ^ Rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
      const std::uint32_t s1 = Rotate(e, 6) ^ Rotate(e, 11) ^ Rotate(e, 25);
      const std::uint32_t choice = (e & f) ^ (~e & g);
      const std::uint32_t t1 = h + s1 + choice + kSha256RoundConstants[i] + w[i];
      const std::uint32_t s0 = Rotate(a, 2) ^ Rotate(a, 13) ^ Rotate(a, 22);
      const std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
      const std::uint32_t t2 = s0 + majority;
      h = g;
      g = f;
      f = e;
      e = d + t1;
      d = c;
      c = b;
      b = a;
      a = t1 + t2;
    }
    // The working variables are added to the state the block started from, and the sum is the
    // starting state of the next block.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
  }
}

}  // namespace

// Bytes left in pending_ need no clearing: with a zero count they are overwritten before they are
// read. The choice of rounds survives a restart.
void Sha256::Begin() {
  std::memcpy(state_, kInitialState, sizeof state_);
  byte_count_ = 0;
}

void Sha256::Compress(const unsigned char* blocks, std::size_t count) {
  if (sha_instructions_) {
    Sha256NiCompress(state_, blocks, count);
  } else {
    PortableCompress(state_, blocks, count);
  }
}

void Sha256::Absorb(const unsigned char* bytes, std::size_t count) {
  std::size_t used = static_cast<std::size_t>(byte_count_ % kBlockSize);
  byte_count_ += count;
  if (used != 0) {
    // With 60 bytes held and 10 arriving, 4 complete the block and the other 6 become the new
    // leftover.
    const std::size_t take = count < kBlockSize - used ? count : kBlockSize - used;
    std::memcpy(pending_ + used, bytes, take);
    bytes += take;
    count -= take;
    used += take;
    // A block still short of 64 bytes must wait here, since compressing it now would mix in stale
    // bytes.
    if (used < kBlockSize) return;
    Compress(pending_, 1);
  }
  // Whole blocks go straight from the caller's memory.
  const std::size_t whole = count / kBlockSize;
  if (whole != 0) Compress(bytes, whole);
  std::memcpy(pending_, bytes + whole * kBlockSize, count % kBlockSize);
}

void Sha256::Finish(unsigned char* digest) {
  const std::uint64_t bits = byte_count_ * 8;
  const std::size_t used = static_cast<std::size_t>(byte_count_ % kBlockSize);
  unsigned char tail[2 * kBlockSize] = {};
  std::memcpy(tail, pending_, used);
  tail[used] = 0x80;
  // The 0x80 marker and the 8-byte length must fit after the leftover: 55 bytes fill one block
  // exactly, 56 need a second.
  const std::size_t length = used < 56 ? kBlockSize : 2 * kBlockSize;
  for (int i = 0; i < 8; ++i) tail[length - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  Compress(tail, length / kBlockSize);
  for (int i = 0; i < 8; ++i) StoreBigEndian(state_[i], digest + 4 * i);
}

void Sha256Digest(const unsigned char* bytes, std::size_t count, unsigned char* digest) {
  Sha256 engine;
  engine.Absorb(bytes, count);
  engine.Finish(digest);
}

void Sha256DigestPair(const unsigned char* a, const unsigned char* b, std::size_t count,
                      unsigned char* digest_a, unsigned char* digest_b) {
  Sha256 first;
  Sha256 second;
  const std::size_t whole = count / Sha256::kBlockSize;
  if (first.sha_instructions_ && whole != 0) {
    Sha256NiCompressPair(first.state_, a, second.state_, b, whole);
    // The direct compression bypassed Absorb, so the count is set by hand. For 130-byte messages
    // it becomes 128, and absorbing the last 2 bytes brings it to the 130 that Finish encodes.
    first.byte_count_ = second.byte_count_ = whole * Sha256::kBlockSize;
    a += whole * Sha256::kBlockSize;
    b += whole * Sha256::kBlockSize;
    count -= whole * Sha256::kBlockSize;
  }
  first.Absorb(a, count);
  second.Absorb(b, count);
  first.Finish(digest_a);
  second.Finish(digest_b);
}

}  // namespace addon
