#include "archive/aes_entry.h"

#include <gtest/gtest.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "archive/entry_data_reader.h"
#include "archive/winzip_aes.h"
#include "signing/hmac_sha1.h"
#include "signing/pbkdf2.h"
#include "stored_bytes.h"

namespace addon {
namespace {

constexpr char kPassword[] = "aes-secret";
constexpr unsigned kStrength = 3;  // AES-256
constexpr std::size_t kSaltSize = AesSaltSize(kStrength);

void Put16(std::string& out, unsigned value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void Put32(std::string& out, std::uint32_t value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// One WinZip AES entry as a package holds it, at offset 0: the local header
// with the AES extra field, salt, verifier, ciphertext, code.
struct AesPackage {
  std::string bytes;
  ArchiveEntry entry;
  std::uint64_t ciphertext_offset = 0;
  std::uint64_t ciphertext_size = 0;
};

// `trailing` follows the data in the ciphertext, part of no entry's data.
AesPackage MakeAesEntry(const std::string& plain, bool deflated, unsigned version,
                        const std::string& trailing = {}) {
  const std::string stored = (deflated ? testing::Deflated(plain) : plain) + trailing;
  std::string salt(kSaltSize, '\0');
  for (std::size_t i = 0; i < salt.size(); ++i) salt[i] = static_cast<char>(i * 37 + 11);
  const std::size_t key_size = AesKeySize(kStrength);
  std::vector<unsigned char> material(2 * key_size + kAesVerifierSize);
  Pbkdf2HmacSha1().Derive(kPassword, salt, kAesIterations, material.data(), material.size());

  std::string ciphertext = stored;
  AesCtr(material.data(), key_size)
      .Apply(reinterpret_cast<unsigned char*>(ciphertext.data()), ciphertext.size());
  std::array<unsigned char, HmacSha1::kCodeSize> code{};
  HmacSha1().Compute(reinterpret_cast<const unsigned char*>(ciphertext.data()),
                     static_cast<std::int32_t>(ciphertext.size()), material.data() + key_size,
                     static_cast<std::int32_t>(key_size), code.data());

  const std::string name = "entry.bin";
  std::string extra;
  Put16(extra, 0x9901);
  Put16(extra, 7);
  Put16(extra, version);
  extra += "AE";
  extra += static_cast<char>(kStrength);
  Put16(extra, deflated ? Z_DEFLATED : 0);

  AesPackage package;
  std::string& out = package.bytes;
  Put32(out, 0x04034b50);
  Put16(out, 51);
  Put16(out, 1);
  Put16(out, kAesMethod);
  Put32(out, 0);
  Put32(out, 0);  // CRC: the central directory's counts
  Put32(out, 0);
  Put32(out, 0);
  Put16(out, static_cast<unsigned>(name.size()));
  Put16(out, static_cast<unsigned>(extra.size()));
  out += name;
  out += extra;
  out += salt;
  out.append(reinterpret_cast<const char*>(material.data() + 2 * key_size), kAesVerifierSize);
  package.ciphertext_offset = out.size();
  package.ciphertext_size = ciphertext.size();
  out += ciphertext;
  out.append(reinterpret_cast<const char*>(code.data()), kAesCodeSize);

  ArchiveEntry& entry = package.entry;
  entry.name = name;
  entry.method = kAesMethod;
  entry.flags = 1;
  entry.compressed_size = kSaltSize + kAesVerifierSize + ciphertext.size() + kAesCodeSize;
  entry.uncompressed_size = plain.size();
  entry.crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uInt>(plain.size())));
  entry.local_header_offset = 0;
  return package;
}

// The package under a writer that changes it while it is read: one
// ciphertext byte is flipped at a chosen moment, before or right after the
// first read that covers it. It also counts how often each ciphertext byte
// is read.
class ChangingPackage final : public PackageReads {
 public:
  enum class When { kNever, kBeforeTheFirstRead, kRightAfterTheFirstRead };

  ChangingPackage(const AesPackage& package, std::uint64_t flipped, When when)
      : bytes_(package.bytes),
        first_(package.ciphertext_offset),
        reads_(package.ciphertext_size, 0),
        flipped_(package.ciphertext_offset + flipped),
        when_(when) {
    if (when_ == When::kBeforeTheFirstRead) Flip();
  }

  std::size_t ReadAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t count = std::min<std::size_t>(size, bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, count);
    for (std::uint64_t at = offset; at < offset + count; ++at) {
      if (at >= first_ && at - first_ < reads_.size()) ++reads_[at - first_];
    }
    if (when_ == When::kRightAfterTheFirstRead && offset <= flipped_ && flipped_ < offset + count) {
      Flip();
      when_ = When::kNever;
    }
    return count;
  }

  int most_reads_of_a_byte() const { return *std::max_element(reads_.begin(), reads_.end()); }

 private:
  void Flip() { bytes_[flipped_] = static_cast<char>(bytes_[flipped_] ^ 0x20); }

  std::string bytes_;
  std::uint64_t first_;
  std::vector<int> reads_;
  std::uint64_t flipped_;
  When when_;
};

struct Outcome {
  std::string data;
  int failure = 0;  // of a read, else of the close
};

Outcome ReadEntry(PackageReads& package, const AesPackage& made, std::uint64_t whole_entry_limit) {
  AesEntryBytes bytes(package);
  ArchiveEntry inner;
  EXPECT_EQ(bytes.Prepare(made.entry, kPassword, inner), UNZ_OK);
  EntryDataReader reader(whole_entry_limit, 0);
  Outcome outcome;
  const int opened = reader.Open(bytes, inner, kPassword);
  if (opened != UNZ_OK) {
    outcome.failure = opened;
    return outcome;
  }
  for (;;) {
    const unsigned char* data = nullptr;
    const int got = reader.ReadInPlace(data, 1u << 30);
    if (got < 0) {
      outcome.failure = got;
      reader.Abandon();
      return outcome;
    }
    if (got == 0) break;
    outcome.data.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(got));
  }
  outcome.failure = reader.Close();
  return outcome;
}

// A writer that flips a ciphertext byte of an entry while it is extracted
// (AES-CTR turns a chosen byte into another) finds its change either
// refused or too late: every byte is read from the package once, and the
// code is computed over the bytes that are decrypted. Before, the entry
// was authenticated in one pass and decrypted from a second read, so a
// change between the two was written out as if verified.
TEST(AesEntryBytes, TheBytesAuthenticatedAreTheBytesDecrypted) {
  using When = ChangingPackage::When;
  // 600 KiB: several of the streamed reader's pieces, stored and deflated.
  const std::string plain = testing::HalfCompressibleText(600 * 1024);
  for (const bool deflated : {false, true}) {
    for (const unsigned version : {1u, 2u}) {
      const AesPackage made = MakeAesEntry(plain, deflated, version);
      for (const std::uint64_t whole_entry_limit : {kWholeEntryLimit, std::uint64_t{0}}) {
        for (const std::uint64_t flipped :
             {std::uint64_t{0}, made.ciphertext_size / 2, made.ciphertext_size - 1}) {
          const std::string label = std::string(deflated ? "deflated" : "stored") + " AE-" +
                                    std::to_string(version) +
                                    (whole_entry_limit == 0 ? " streamed" : " whole") + ", byte " +
                                    std::to_string(flipped);
          {
            ChangingPackage package(made, flipped, When::kNever);
            const Outcome read = ReadEntry(package, made, whole_entry_limit);
            EXPECT_EQ(read.failure, UNZ_OK) << label;
            EXPECT_TRUE(read.data == plain) << label;
            EXPECT_EQ(package.most_reads_of_a_byte(), 1) << label;
          }
          {
            ChangingPackage package(made, flipped, When::kRightAfterTheFirstRead);
            const Outcome read = ReadEntry(package, made, whole_entry_limit);
            EXPECT_EQ(read.failure, UNZ_OK) << label << ": a change too late";
            EXPECT_TRUE(read.data == plain) << label << ": a change too late";
          }
          {
            ChangingPackage package(made, flipped, When::kBeforeTheFirstRead);
            const Outcome read = ReadEntry(package, made, whole_entry_limit);
            // Whatever the change broke first (the inflation, the CRC-32),
            // it fails as altered.
            EXPECT_EQ(read.failure, aes_result::kAuthenticationFailed) << label << ": altered";
          }
        }
      }
    }
  }
}

// Data that ends before its ciphertext does (a deflate stream with bytes
// after it, a stored entry that declares fewer bytes) is still
// authenticated over all of it, the rest read for the code alone.
TEST(AesEntryBytes, CiphertextThatTheDataLeavesIsAuthenticatedToo) {
  const std::string plain = testing::HalfCompressibleText(100 * 1024);
  for (const bool deflated : {false, true}) {
    const AesPackage made = MakeAesEntry(plain, deflated, 2, std::string(100, 't'));
    for (const std::uint64_t whole_entry_limit : {kWholeEntryLimit, std::uint64_t{0}}) {
      ChangingPackage intact(made, made.ciphertext_size - 1, ChangingPackage::When::kNever);
      const Outcome read = ReadEntry(intact, made, whole_entry_limit);
      EXPECT_EQ(read.failure, UNZ_OK);
      EXPECT_TRUE(read.data == plain);
      ChangingPackage altered(made, made.ciphertext_size - 1,
                              ChangingPackage::When::kBeforeTheFirstRead);
      EXPECT_EQ(ReadEntry(altered, made, whole_entry_limit).failure,
                aes_result::kAuthenticationFailed)
          << (deflated ? "deflated" : "stored") << " " << whole_entry_limit;
    }
  }
}

}  // namespace
}  // namespace addon
