#include "signing/pbkdf2.h"

#include <cstring>
#include <vector>

#include "common/wipe.h"

namespace addon {
namespace {

void StoreBigEndian(std::uint32_t x, unsigned char* p) {
  p[0] = static_cast<unsigned char>(x >> 24);
  p[1] = static_cast<unsigned char>(x >> 16);
  p[2] = static_cast<unsigned char>(x >> 8);
  p[3] = static_cast<unsigned char>(x);
}

void StoreWords(const std::uint32_t* words, unsigned char* bytes) {
  for (int i = 0; i < 5; ++i) StoreBigEndian(words[i], bytes + 4 * i);
}

// The padding of a message that ends `tail` bytes into its last block and
// is `total` bytes long in all: 0x80, zeros and the bit count, big-endian.
void Pad(unsigned char* block, std::size_t tail, std::uint64_t total) {
  block[tail] = 0x80;
  std::memset(block + tail + 1, 0, Sha1::kBlockSize - 8 - tail - 1);
  const std::uint64_t bits = total * 8;
  StoreBigEndian(static_cast<std::uint32_t>(bits >> 32), block + 56);
  StoreBigEndian(static_cast<std::uint32_t>(bits), block + 60);
}

}  // namespace

Pbkdf2HmacSha1::~Pbkdf2HmacSha1() {
  WipeBytes(inner_start_, sizeof inner_start_);
  WipeBytes(outer_start_, sizeof outer_start_);
  WipeBytes(block_, sizeof block_);
}

void Pbkdf2HmacSha1::Derive(std::string_view password, std::string_view salt,
                            std::uint32_t iterations, unsigned char* output, std::size_t size) {
  // The HMAC key block: the password, or the digest of a longer one, padded
  // with zeros; compressed once under each pad.
  unsigned char key[kBlockSize] = {};
  if (password.size() > kBlockSize) {
    Begin();
    Absorb(reinterpret_cast<const unsigned char*>(password.data()),
           static_cast<std::uint32_t>(password.size()));
    Finish();
    CopyDigest(key);
  } else {
    std::memcpy(key, password.data(), password.size());
  }
  for (std::size_t i = 0; i < kBlockSize; ++i) block_[i] = key[i] ^ 0x36;
  std::memcpy(inner_start_, kInitialHash, sizeof inner_start_);
  Compress(inner_start_, block_);
  for (std::size_t i = 0; i < kBlockSize; ++i) block_[i] = key[i] ^ 0x5c;
  std::memcpy(outer_start_, kInitialHash, sizeof outer_start_);
  Compress(outer_start_, block_);
  WipeBytes(key, sizeof key);

  // The output blocks are independent of each other: with the SHA
  // instructions they are iterated side by side.
  const std::size_t blocks = (size + kDigestSize - 1) / kDigestSize;
  std::vector<std::uint32_t> codes(5 * blocks);
  std::vector<std::uint32_t> sums(5 * blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    FirstCode(salt, static_cast<std::uint32_t>(b + 1), &codes[5 * b]);
    std::memcpy(&sums[5 * b], &codes[5 * b], 5 * sizeof(std::uint32_t));
  }
  const std::uint32_t rounds = iterations > 0 ? iterations - 1 : 0;
  if (UsesShaInstructions()) {
    Sha1NiIterate(inner_start_, outer_start_, codes.data(), sums.data(), blocks, rounds);
  } else {
    for (std::size_t b = 0; b < blocks; ++b) Iterate(&codes[5 * b], &sums[5 * b], rounds);
  }
  unsigned char derived[kDigestSize];
  for (std::size_t b = 0; b < blocks; ++b) {
    StoreWords(&sums[5 * b], derived);
    const std::size_t count = size < kDigestSize ? size : kDigestSize;
    std::memcpy(output, derived, count);
    output += count;
    size -= count;
  }
  WipeBytes(derived, sizeof derived);
  WipeBytes(codes.data(), codes.size() * sizeof(std::uint32_t));
  WipeBytes(sums.data(), sums.size() * sizeof(std::uint32_t));
  WipeBytes(block_, sizeof block_);
}

void Pbkdf2HmacSha1::FirstCode(std::string_view salt, std::uint32_t index, std::uint32_t* code) {
  std::uint32_t state[5];
  // The inner hash over the salt and the block number, behind the inner pad
  // block.
  std::vector<unsigned char> message(salt.begin(), salt.end());
  message.resize(salt.size() + 4);
  StoreBigEndian(index, message.data() + salt.size());
  std::memcpy(state, inner_start_, sizeof state);
  std::size_t at = 0;
  for (; message.size() - at >= kBlockSize; at += kBlockSize) Compress(state, message.data() + at);
  const std::size_t tail = message.size() - at;
  std::memcpy(block_, message.data() + at, tail);
  if (tail + 9 > kBlockSize) {
    std::memset(block_ + tail, 0, kBlockSize - tail);
    block_[tail] = 0x80;
    Compress(state, block_);
    std::memset(block_, 0, kBlockSize);
    const std::uint64_t bits = (kBlockSize + message.size()) * 8;
    StoreBigEndian(static_cast<std::uint32_t>(bits >> 32), block_ + 56);
    StoreBigEndian(static_cast<std::uint32_t>(bits), block_ + 60);
  } else {
    Pad(block_, tail, kBlockSize + message.size());
  }
  Compress(state, block_);
  WipeBytes(message.data(), message.size());

  // The outer hash: one 20-byte digest behind the outer pad block.
  Pad(block_, kDigestSize, kBlockSize + kDigestSize);
  StoreWords(state, block_);
  std::memcpy(code, outer_start_, sizeof state);
  Compress(code, block_);
  WipeBytes(state, sizeof state);
}

void Pbkdf2HmacSha1::Iterate(std::uint32_t* code, std::uint32_t* sum, std::uint32_t rounds) {
  // Every hashed message is one 20-byte code behind a pad block: one block
  // whose padding never changes.
  Pad(block_, kDigestSize, kBlockSize + kDigestSize);
  for (std::uint32_t i = 0; i < rounds; ++i) {
    StoreWords(code, block_);
    std::memcpy(code, inner_start_, 5 * sizeof(std::uint32_t));
    Compress(code, block_);
    StoreWords(code, block_);
    std::memcpy(code, outer_start_, 5 * sizeof(std::uint32_t));
    Compress(code, block_);
    for (int w = 0; w < 5; ++w) sum[w] ^= code[w];
  }
}

}  // namespace addon
