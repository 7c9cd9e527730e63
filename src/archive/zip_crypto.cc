#include "archive/zip_crypto.h"

#include <zlib.h>

namespace addon {
namespace {

const z_crc_t* CrcTable() {
  static const z_crc_t* const table = get_crc_table();
  return table;
}

inline std::uint32_t CrcStep(const z_crc_t* table, std::uint32_t crc, unsigned char byte) {
  return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

}  // namespace

ZipCryptoKeys::ZipCryptoKeys(std::string_view password)
    : keys_{305419896u, 591751049u, 878082192u} {
  for (char c : password) {
    if (c == '\0') break;
    Update(static_cast<unsigned char>(c));
  }
}

void ZipCryptoKeys::Update(unsigned char plain) {
  const z_crc_t* table = CrcTable();
  keys_[0] = CrcStep(table, keys_[0], plain);
  keys_[1] = (keys_[1] + (keys_[0] & 0xFF)) * 134775813u + 1;
  keys_[2] = CrcStep(table, keys_[2], static_cast<unsigned char>(keys_[1] >> 24));
}

// Each byte's keys hang on the byte before, so the loop runs at the speed of
// one long chain of dependent steps; it is written so that the chain is as
// short as it can be, with the same bytes and keys as the plain form
// (Update):
// - the key-stream byte is bits 8-15 of t * (t ^ 1), t = (k2 & 0xFFFF) | 2,
//   and those bits depend on k2's low 16 bits alone, so no mask is needed;
// - k0's table index (k0 ^ plain) & 0xFF is (k0 ^ cipher) & 0xFF, ready
//   early, XOR the key-stream byte;
// - k1 = (k1 + (k0 & 0xFF)) * C + 1 is k1 * C + 1, ready early, plus
//   (k0 & 0xFF) * C (all modulo 2^32);
// - k2's table index (k2 ^ (k1 >> 24)) & 0xFF is (k2 & 0xFF) ^ (k1 >> 24).
void ZipCryptoKeys::Decrypt(unsigned char* data, std::size_t length) {
  constexpr std::uint32_t kMultiplier = 134775813u;
  const z_crc_t* table = CrcTable();
  std::uint32_t k0 = keys_[0], k1 = keys_[1], k2 = keys_[2];
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint32_t k0_index = (k0 ^ data[i]) & 0xFF;
    const std::uint32_t k1_part = k1 * kMultiplier + 1;
    const std::uint32_t t = k2 | 2;
    const std::uint32_t stream = ((t * (t ^ 1)) >> 8) & 0xFF;
    data[i] = static_cast<unsigned char>(data[i] ^ stream);
    k0 = table[k0_index ^ stream] ^ (k0 >> 8);
    k1 = k1_part + (k0 & 0xFF) * kMultiplier;
    k2 = table[(k2 & 0xFF) ^ (k1 >> 24)] ^ (k2 >> 8);
  }
  keys_[0] = k0, keys_[1] = k1, keys_[2] = k2;
}

}  // namespace addon
