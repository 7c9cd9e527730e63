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

void ZipCryptoKeys::Decrypt(unsigned char* data, std::size_t length) {
  const z_crc_t* table = CrcTable();
  std::uint32_t k0 = keys_[0], k1 = keys_[1], k2 = keys_[2];
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint32_t temp = (k2 & 0xFFFF) | 2;
    const auto plain = static_cast<unsigned char>(data[i] ^ ((temp * (temp ^ 1)) >> 8));
    data[i] = plain;
    k0 = CrcStep(table, k0, plain);
    k1 = (k1 + (k0 & 0xFF)) * 134775813u + 1;
    k2 = CrcStep(table, k2, static_cast<unsigned char>(k1 >> 24));
  }
  keys_[0] = k0, keys_[1] = k1, keys_[2] = k2;
}

}  // namespace addon
