// Ed25519 signature verification (RFC 8032), by libsodium's reference code:
// it refuses a non-canonical S, a public key or R of small order and a
// public key that is no canonical encoding, as libsodium does.
#pragma once

#include <cstddef>

namespace addon {

inline constexpr std::size_t kEd25519PublicKeySize = 32;
inline constexpr std::size_t kEd25519SignatureSize = 64;

// True when `signature` (64 bytes) is `public_key`'s (32 bytes) over the
// `size` bytes of `message`.
bool VerifyEd25519(const unsigned char* signature, const unsigned char* message, std::size_t size,
                   const unsigned char* public_key);

}  // namespace addon
