// HMAC-SHA1 (RFC 2104) over raw bytes. The engine is a Sha1 extended by the
// two pad blocks and a heap-held key block; every inner hash reuses the
// engine's own SHA-1 state. One engine may compute any number of codes, each
// independent of the ones before it.
#pragma once

#include <cstdint>
#include <memory>

#include "signing/sha1.h"

namespace addon {

class HmacSha1 : private Sha1 {
 public:
  static constexpr std::size_t kCodeSize = Sha1::kDigestSize;

  // Allocates the key block; throws std::bad_alloc when that fails.
  HmacSha1();

  // Writes HMAC-SHA1 of the text under the key to `output` (20 bytes) unless
  // it is null. Keys longer than a block are replaced by their SHA-1 digest.
  // Negative lengths throw a Failure (kInternal). The key block and the pads
  // are wiped before it returns.
  void Compute(const unsigned char* text, std::int32_t text_length, const unsigned char* key,
               std::int32_t key_length, unsigned char* output);

  using Sha1::UsePortableRounds;

 private:
  unsigned char inner_pad_[kBlockSize];
  unsigned char outer_pad_[kBlockSize];
  std::unique_ptr<unsigned char[]> key_block_;
};

}  // namespace addon
