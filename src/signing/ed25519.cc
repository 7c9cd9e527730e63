#include "signing/ed25519.h"

#include <sodium/crypto_sign_ed25519.h>

namespace addon {

bool VerifyEd25519(const unsigned char* signature, const unsigned char* message, std::size_t size,
                   const unsigned char* public_key) {
  return crypto_sign_ed25519_verify_detached(signature, message, size, public_key) == 0;
}

}  // namespace addon
