// Build-time secrets as the binary holds them: masked, each byte XORed with
// a nonzero mask byte that settings/generate.js derives from the settings
// (the same settings, the same mask, so builds are reproducible), so the
// value never appears in the binary as a byte string. Code that needs a value
// unmasks it into a SecretBuffer of its own, which is wiped when it ends.
//
// This keeps the values from anyone who reads the binary's strings; the mask
// lies beside the value, and a reader who looks for it will find both.
#pragma once

#include <cstddef>

#include "common/wipe.h"

namespace addon::settings {

template <std::size_t N>
struct MaskedSecret {
  static constexpr std::size_t kSize = N;
  unsigned char masked[N];
  unsigned char mask[N];
};

// Writes the value of `secret` into out[0..N). The mask is read through a
// volatile pointer, so the compiler cannot work the value out while it
// builds, which would put the plain bytes into the code as constants.
template <std::size_t N>
void UnmaskInto(const MaskedSecret<N>& secret, unsigned char* out) {
  const volatile unsigned char* mask = secret.mask;
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = static_cast<unsigned char>(secret.masked[i] ^ mask[i]);
  }
}

// N bytes that are wiped when the buffer ends, on every way out.
template <std::size_t N>
class SecretBuffer {
 public:
  SecretBuffer() = default;
  explicit SecretBuffer(const MaskedSecret<N>& secret) { UnmaskInto(secret, bytes_); }
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  ~SecretBuffer() { WipeBytes(bytes_, N); }

  unsigned char* data() { return bytes_; }
  const unsigned char* data() const { return bytes_; }
  const char* chars() const { return reinterpret_cast<const char*>(bytes_); }
  static constexpr std::size_t size() { return N; }
  unsigned char operator[](std::size_t i) const { return bytes_[i]; }

 private:
  unsigned char bytes_[N] = {};
};

template <std::size_t N>
SecretBuffer(const MaskedSecret<N>&) -> SecretBuffer<N>;

}  // namespace addon::settings
