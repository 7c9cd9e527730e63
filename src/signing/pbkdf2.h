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
  // U1 of output block number `index`: HMAC-SHA1 of the salt and the
  // block number, as five words.
  void FirstCode(std::string_view salt, std::uint32_t index, std::uint32_t* code);
  // The further iterations of one block: `code` goes from U1 to Un, `sum`
  // from U1 to the block's output.
  void Iterate(std::uint32_t* code, std::uint32_t* sum, std::uint32_t rounds);

  std::uint32_t inner_start_[5] = {};  // after the inner pad block
  std::uint32_t outer_start_[5] = {};  // after the outer pad block
  unsigned char block_[kBlockSize] = {};
};

}  // namespace addon
