#include "archive/zip_crypto.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <string>

#include "hex.h"

namespace addon {
namespace {

using testing::FromHex;

std::string Decrypted(const std::string& password, std::string bytes) {
  ZipCryptoKeys keys(password);
  keys.Decrypt(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
  return bytes;
}

// The encryption header and data of a stored entry that Info-ZIP's zip 3.0
// wrote with -P "pass word" for the text below. It wrote a data descriptor,
// so the header's check byte is the high byte of the entry's DOS time 0x4845.
const std::string kInfoZipEntry =
    FromHex("212b8ca0ccad1b7a411228d16e7097d7d4380815b50648aa870684b6ae4f8f41b111fe325e1f3a142b7b");
const std::string kPlain = "Known plaintext for ZipCrypto.";

TEST(ZipCryptoKeys, DecryptsWhatAnotherToolEncrypted) {
  const std::string plain = Decrypted("pass word", kInfoZipEntry);
  EXPECT_EQ(static_cast<unsigned char>(plain[11]), 0x48);
  EXPECT_EQ(plain.substr(12), kPlain);
}

TEST(ZipCryptoKeys, DecryptsInPiecesAsInOnePass) {
  ZipCryptoKeys keys("pass word");
  std::string bytes = kInfoZipEntry;
  auto* data = reinterpret_cast<unsigned char*>(bytes.data());
  for (std::size_t at = 0, piece = 1; at < bytes.size(); at += piece, ++piece) {
    keys.Decrypt(data + at, std::min(piece, bytes.size() - at));
  }
  EXPECT_EQ(bytes, Decrypted("pass word", kInfoZipEntry));
}

TEST(ZipCryptoKeys, KeysFromThePasswordUpToItsFirstZero) {
  // [password, whether it decrypts the entry]
  const struct {
    std::string password;
    bool decrypts;
  } cases[] = {
      {"pass word", true},   {std::string("pass word\0tail", 14), true},
      {"pass word ", false}, {"Pass word", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Decrypted(c.password, kInfoZipEntry).substr(12) == kPlain, c.decrypts)
        << c.password.size();
  }
}

// The cipher as the format describes it, one step per byte, against the
// module's loop over a long stretch of bytes, so that every key state the
// loop's rearranged arithmetic meets is one that the plain steps meet too.
TEST(ZipCryptoKeys, DecryptsAsThePlainStepsOverManyBytes) {
  std::string cipher(1 << 16, '\0');
  std::uint32_t seed = 1;
  for (char& c : cipher) {
    seed = seed * 1664525u + 1013904223u;
    c = static_cast<char>(seed >> 24);
  }
  const z_crc_t* table = get_crc_table();
  auto crc_step = [table](std::uint32_t crc, unsigned char byte) {
    return table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  };
  std::uint32_t keys[3] = {305419896u, 591751049u, 878082192u};
  auto update = [&](unsigned char plain) {
    keys[0] = crc_step(keys[0], plain);
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = crc_step(keys[2], static_cast<unsigned char>(keys[1] >> 24));
  };
  for (char c : std::string("pass word")) update(static_cast<unsigned char>(c));
  std::string expected = cipher;
  for (char& c : expected) {
    const std::uint32_t temp = (keys[2] & 0xFFFF) | 2;
    c = static_cast<char>(static_cast<unsigned char>(c) ^
                          static_cast<unsigned char>((temp * (temp ^ 1)) >> 8));
    update(static_cast<unsigned char>(c));
  }
  EXPECT_EQ(Decrypted("pass word", cipher), expected);
}

}  // namespace
}  // namespace addon
