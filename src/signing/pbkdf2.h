// PBKDF2 (RFC 8018) with HMAC-SHA1 as its pseudorandom function, on the
// module's own SHA-1. The key's two HMAC pad blocks are compressed once per
// derivation; each iteration then costs two compressions, one of the inner
// and one of the outer hash, from those saved states.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "signing/sha1.h"

namespace addon {

class Pbkdf2HmacSha1 : private Sha1 {
 public:
  Pbkdf2HmacSha1() = default;
  ~Pbkdf2HmacSha1();

  // Writes `size` bytes of key material derived from `password` and `salt`
  // in `iterations` rounds (at least 1) to `output`. Every intermediate
  // value is wiped before it returns.
  void Derive(std::string_view password, std::string_view salt, std::uint32_t iterations,
              unsigned char* output, std::size_t size);

  using Sha1::UsePortableRounds;

 private:
  // One HMAC-SHA1 block of the output: the XOR of the iterations' codes for
  // block number `index`.
  void DeriveBlock(std::string_view salt, std::uint32_t index, std::uint32_t iterations,
                   unsigned char* block_out);

  std::uint32_t inner_start_[5] = {};  // after the inner pad block
  std::uint32_t outer_start_[5] = {};  // after the outer pad block
  unsigned char block_[kBlockSize] = {};
};

}  // namespace addon
