#include "archive/zip_crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace addon {
namespace {

std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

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

}  // namespace
}  // namespace addon
