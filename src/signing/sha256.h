// SHA-256 (FIPS 180-4) on raw bytes, for the digests of signed packages. What
// it hashes is public (the package's bytes), so unlike Sha1 it keeps no
// secret and wipes nothing. Whole blocks go straight from the caller's
// memory to the compression, many at a time, which is where the time goes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signing/sha256_ni.h"

namespace addon {

class Sha256 {
 public:
  static constexpr std::size_t kBlockSize = 64;
  static constexpr std::size_t kDigestSize = 32;

  Sha256() { Begin(); }

  void Begin();
  // Feeds `count` bytes; splitting a message across calls does not change its
  // digest.
  void Absorb(const unsigned char* bytes, std::size_t count);
  // Pads the message and writes the digest to `digest` (kDigestSize bytes).
  // Begin must run before the engine absorbs again.
  void Finish(unsigned char* digest);

  // Blocks are compressed with the CPU's SHA instructions where it has them
  // (sha256_ni.h), else by the portable rounds; this engine takes the
  // portable rounds from now on. The digests are the same; tests compare the two.
  void UsePortableRounds() { sha_instructions_ = false; }

 private:
  friend void Sha256DigestPair(const unsigned char* a, const unsigned char* b, std::size_t count,
                               unsigned char* digest_a, unsigned char* digest_b);
  void Compress(const unsigned char* blocks, std::size_t count);

  std::uint32_t state_[8];
  std::uint64_t byte_count_ = 0;
  unsigned char pending_[kBlockSize] = {};
  bool sha_instructions_ = Sha256NiAvailable();
};

// The digest of `count` bytes, in one call.
void Sha256Digest(const unsigned char* bytes, std::size_t count, unsigned char* digest);

// The digests of two messages of `count` bytes each, hashed side by side on
// this thread where the SHA instructions are there.
void Sha256DigestPair(const unsigned char* a, const unsigned char* b, std::size_t count,
                      unsigned char* digest_a, unsigned char* digest_b);

}  // namespace addon
