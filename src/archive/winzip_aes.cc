#include "archive/winzip_aes.h"

#include <cstring>

#include "common/wipe.h"
#include "signing/pbkdf2.h"

namespace addon {

AesKeys::AesKeys(std::string_view password, std::string_view salt, unsigned strength)
    : key_size_(AesKeySize(strength)) {
  Pbkdf2HmacSha1().Derive(password, salt, kAesIterations, material_.data(),
                          2 * key_size_ + kAesVerifierSize);
}

AesKeys::~AesKeys() { WipeBytes(material_.data(), material_.size()); }

bool AesKeys::VerifierMatches(const unsigned char* stored) const {
  return EqualInConstantTime(material_.data() + 2 * key_size_, stored, kAesVerifierSize);
}

AesCtr::AesCtr(const unsigned char* key, std::size_t key_size) {
  // The library builds its tables and looks at the processor on the first
  // key it is given, without a lock; entries are decrypted on several
  // threads at once, so that first key is given once, here, under the guard
  // of a static's initialisation.
  static const bool kLibraryReady = [] {
    mbedtls_aes_context first;
    mbedtls_aes_init(&first);
    const unsigned char zero_key[16] = {};
    mbedtls_aes_setkey_enc(&first, zero_key, 128);
    mbedtls_aes_free(&first);
    return true;
  }();
  static_cast<void>(kLibraryReady);
  mbedtls_aes_init(&context_);
  // The key sizes are 128, 192 and 256 bits, which the library always takes.
  mbedtls_aes_setkey_enc(&context_, key, static_cast<unsigned int>(key_size * 8));
}

AesCtr::~AesCtr() {
  mbedtls_aes_free(&context_);  // wipes the key schedule
  WipeBytes(keystream_, sizeof keystream_);
}

void AesCtr::NextKeystream() {
  for (unsigned char& byte : counter_) {
    if (++byte != 0) break;
  }
  mbedtls_aes_crypt_ecb(&context_, MBEDTLS_AES_ENCRYPT, counter_, keystream_);
  used_ = 0;
}

void AesCtr::Apply(unsigned char* data, std::size_t size) {
  std::size_t at = 0;
  while (at < size && used_ < sizeof keystream_) data[at++] ^= keystream_[used_++];
  for (; size - at >= sizeof keystream_; at += sizeof keystream_) {
    NextKeystream();
    for (std::size_t i = 0; i < sizeof keystream_; ++i) data[at + i] ^= keystream_[i];
    used_ = sizeof keystream_;
  }
  if (at < size) {
    NextKeystream();
    while (at < size) data[at++] ^= keystream_[used_++];
  }
}

AesAuthentication::AesAuthentication(const unsigned char* key, std::size_t key_size) {
  unsigned char inner_pad[Sha1::kBlockSize];
  std::memset(inner_pad, 0x36, sizeof inner_pad);
  std::memset(outer_pad_, 0x5c, sizeof outer_pad_);
  for (std::size_t i = 0; i < key_size; ++i) {
    inner_pad[i] ^= key[i];
    outer_pad_[i] ^= key[i];
  }
  hash_.Begin();
  hash_.Absorb(inner_pad, sizeof inner_pad);
  WipeBytes(inner_pad, sizeof inner_pad);
}

AesAuthentication::~AesAuthentication() { WipeBytes(outer_pad_, sizeof outer_pad_); }

void AesAuthentication::Absorb(const unsigned char* data, std::size_t size) {
  // Absorb takes 32-bit counts; an entry's data may be larger.
  constexpr std::size_t kPiece = std::size_t{1} << 30;
  while (size > 0) {
    const std::size_t count = size < kPiece ? size : kPiece;
    hash_.Absorb(data, static_cast<std::uint32_t>(count));
    data += count;
    size -= count;
  }
}

bool AesAuthentication::Matches(const unsigned char* stored) {
  hash_.Finish();
  unsigned char inner[Sha1::kDigestSize];
  hash_.CopyDigest(inner);
  hash_.Begin();
  hash_.Absorb(outer_pad_, sizeof outer_pad_);
  hash_.Absorb(inner, sizeof inner);
  hash_.Finish();
  WipeBytes(inner, sizeof inner);
  return EqualInConstantTime(hash_.Digest(), stored, kAesCodeSize);
}

bool EqualInConstantTime(const unsigned char* a, const unsigned char* b, std::size_t size) {
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < size; ++i) difference = difference | (a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace addon
