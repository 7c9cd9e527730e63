// WinZip's AES encryption (AE-1 and AE-2): the key material derived from the
// password and an entry's salt, AES in counter mode with WinZip's
// little-endian counter, and the authentication code over the ciphertext.
// The block cipher is mbedTLS's; its own counter mode counts big-endian, so
// the counter is kept here.
#pragma once

#include <mbedtls/aes.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "signing/sha1.h"

namespace addon {

inline constexpr std::size_t kAesVerifierSize = 2;
inline constexpr std::size_t kAesCodeSize = 10;
inline constexpr std::uint32_t kAesIterations = 1000;

// Strength 1, 2 or 3 of the AES extra field: AES-128, -192 or -256.
inline constexpr bool IsAesStrength(unsigned strength) { return strength >= 1 && strength <= 3; }
inline constexpr std::size_t AesKeySize(unsigned strength) { return 8 + 8 * strength; }
inline constexpr std::size_t AesSaltSize(unsigned strength) { return 4 + 4 * strength; }

// The password's key material for one entry: the encryption key, the
// authentication key and the password verifier, derived together.
class AesKeys {
 public:
  AesKeys(std::string_view password, std::string_view salt, unsigned strength);
  AesKeys(const AesKeys&) = delete;
  AesKeys& operator=(const AesKeys&) = delete;
  ~AesKeys();

  std::size_t key_size() const { return key_size_; }
  const unsigned char* encryption_key() const { return material_.data(); }
  const unsigned char* authentication_key() const { return material_.data() + key_size_; }
  // Compares with the two verifier bytes stored in front of the data.
  bool VerifierMatches(const unsigned char* stored) const;

 private:
  std::size_t key_size_;
  std::array<unsigned char, 2 * 32 + kAesVerifierSize> material_{};
};

// AES in counter mode, the counter a 128-bit little-endian number starting
// at 1. Decrypting is encrypting: the keystream is XORed into the data.
class AesCtr {
 public:
  // `key` is 16, 24 or 32 bytes.
  AesCtr(const unsigned char* key, std::size_t key_size);
  AesCtr(const AesCtr&) = delete;
  AesCtr& operator=(const AesCtr&) = delete;
  ~AesCtr();

  void Apply(unsigned char* data, std::size_t size);

 private:
  void NextKeystream();

  mbedtls_aes_context context_;
  unsigned char counter_[16] = {};
  unsigned char keystream_[16] = {};
  std::size_t used_ = sizeof keystream_;  // keystream bytes already applied
};

// HMAC-SHA1 of the ciphertext under the authentication key, fed in pieces;
// the code is its first 10 bytes.
class AesAuthentication {
 public:
  // `key` is at most a block (64 bytes).
  AesAuthentication(const unsigned char* key, std::size_t key_size);
  AesAuthentication(const AesAuthentication&) = delete;
  AesAuthentication& operator=(const AesAuthentication&) = delete;
  ~AesAuthentication();

  void Absorb(const unsigned char* data, std::size_t size);
  // Finishes the code and compares it with `stored` in constant time.
  bool Matches(const unsigned char* stored);

 private:
  Sha1 hash_;
  unsigned char outer_pad_[Sha1::kBlockSize];
};

// True when the first `size` bytes of both are equal; the time taken does
// not depend on where they differ.
bool EqualInConstantTime(const unsigned char* a, const unsigned char* b, std::size_t size);

}  // namespace addon
