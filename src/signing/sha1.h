// SHA-1 (FIPS 180-4) on raw bytes. The object carries its whole working
// state, the message schedule included, so an engine needs no other memory
// and separate engines never share anything. Every Finish wipes the state;
// Begin must run before the engine absorbs again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signing/sha1_ni.h"

namespace addon {

class Sha1 {
 public:
  static constexpr std::size_t kBlockSize = 64;
  static constexpr std::size_t kDigestSize = 20;
  static constexpr std::uint32_t kInitialHash[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476,
                                                    0xC3D2E1F0};

  Sha1() { Begin(); }
  ~Sha1() { Begin(); }
  Sha1(const Sha1&) = delete;
  Sha1& operator=(const Sha1&) = delete;

  // Sets the initial hash value and a bit count of zero.
  void Begin();
  // Feeds `count` bytes; splitting a message across calls does not change its
  // digest.
  void Absorb(const unsigned char* bytes, std::uint32_t count);
  // Pads the message, writes the digest and wipes the working state.
  void Finish();

  // The digest of the last Finish; readable until the next Finish.
  const unsigned char* Digest() const { return digest_; }
  // Copies the digest to `destination` unless it is null.
  void CopyDigest(unsigned char* destination) const;

  // Blocks are compressed with the CPU's SHA instructions where it has them
  // (sha1_ni.h), else by the portable rounds; this engine takes the portable
  // rounds from now on. The digests are the same; tests compare the two.
  void UsePortableRounds() { sha_instructions_ = false; }

 protected:
  // One compression of a 64-byte block into `chaining`; the portable rounds
  // expand the schedule in place in the sixteen words of the work block.
  void Compress(std::uint32_t* chaining, const unsigned char* block) {
    Compress(chaining, block, 1);
  }
  // `count` consecutive blocks: with the SHA instructions one call for all,
  // so the state stays in registers from block to block.
  void Compress(std::uint32_t* chaining, const unsigned char* blocks, std::size_t count);
  // Two independent compressions, of `first_block` into `first` and of
  // `second_block` into `second`; with the SHA instructions side by side,
  // each filling the other's waits.
  void CompressPair(std::uint32_t* first, const unsigned char* first_block, std::uint32_t* second,
                    const unsigned char* second_block);
  // Goes on from a state saved after `bytes` bytes (whole blocks) of a
  // message, as if Begin and the Absorb of those bytes had run.
  void Resume(const std::uint32_t* chaining, std::uint32_t bytes);
  bool UsesShaInstructions() const { return sha_instructions_; }

 private:
  void CompressPortable(std::uint32_t* chaining, const unsigned char* block);

  std::uint32_t chaining_[5];
  std::uint32_t bit_count_[2];  // low word first
  unsigned char pending_[kBlockSize] = {};
  unsigned char digest_[kDigestSize] = {};
  std::uint32_t work_[16] = {};
  bool sha_instructions_ = Sha1NiAvailable();
};

}  // namespace addon
