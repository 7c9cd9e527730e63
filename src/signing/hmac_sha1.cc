#include "signing/hmac_sha1.h"

#include <cstring>
#include "common/failure.h"
#include "common/wipe.h"

namespace addon {

HmacSha1::HmacSha1() : key_block_(std::make_unique<unsigned char[]>(kBlockSize)) {}

void HmacSha1::Compute(const unsigned char* text, std::int32_t text_length,
                       const unsigned char* key, std::int32_t key_length, unsigned char* output) {
  if (text_length < 0 || key_length < 0) {
    throw Failure(failure_code::kInternal, "HMAC-SHA1: negative text or key length");
  }
  unsigned char* const key_block = key_block_.get();
  std::memset(key_block, 0, kBlockSize);
  std::memset(inner_pad_, 0x36, kBlockSize);
  std::memset(outer_pad_, 0x5c, kBlockSize);

  if (static_cast<std::size_t>(key_length) > kBlockSize) {
    Begin();
    Absorb(key, static_cast<std::uint32_t>(key_length));
    Finish();
    std::memcpy(key_block, Digest(), kDigestSize);
  } else if (key_length > 0) {
    std::memcpy(key_block, key, static_cast<std::size_t>(key_length));
  }

  for (std::size_t i = 0; i < kBlockSize; ++i) inner_pad_[i] ^= key_block[i];
  for (std::size_t i = 0; i < kBlockSize; ++i) outer_pad_[i] ^= key_block[i];
  // The states after each pad block, both compressed at once; the inner
  // hash goes on over the text, the outer over the inner digest.
  std::uint32_t inner_start[5], outer_start[5];
  std::memcpy(inner_start, kInitialHash, sizeof inner_start);
  std::memcpy(outer_start, kInitialHash, sizeof outer_start);
  CompressPair(inner_start, inner_pad_, outer_start, outer_pad_);

  Resume(inner_start, kBlockSize);
  Absorb(text, static_cast<std::uint32_t>(text_length));
  Finish();
  unsigned char inner_hash[kDigestSize];
  CopyDigest(inner_hash);

  Resume(outer_start, kBlockSize);
  Absorb(inner_hash, kDigestSize);
  Finish();
  CopyDigest(output);

  WipeBytes(inner_start, sizeof inner_start);
  WipeBytes(outer_start, sizeof outer_start);
  // The key, and the pads that hold it under a fixed XOR, outlive no code.
  WipeBytes(key_block, kBlockSize);
  WipeBytes(inner_pad_, kBlockSize);
  WipeBytes(outer_pad_, kBlockSize);
  WipeBytes(inner_hash, kDigestSize);
}

}  // namespace addon
