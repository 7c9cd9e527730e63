/*
 * Builds small signed packages from a fixed key pair and checks how their tails are classified and
 * whether opening them yields a verified copy or a failure code. The signing helpers work out the
 * format on their own, from SHA-256, Ed25519 and Base64, so the code under test is compared with a
 * second implementation. A package is a patterned body, an end record and a comment holding the
 * signature. The opening tests wrap it in a file that counts its reads and can end early after the
 * first, which shows both how often the package is read and what happens when it shrinks
 * meanwhile.
 */
#include "archive/package_signature.h"

#include <gtest/gtest.h>
#include <sodium/crypto_sign_ed25519.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "archive/verified_package.h"
#include "common/failure.h"
#include "hex.h"
#include "memory_file.h"
#include "signing/base64.h"
#include "signing/sha256.h"

namespace addon {
namespace {

using testing::Bytes;
using testing::FromHex;

using testing::MemoryFile;
using testing::PatternBytes;

// RFC 8032's TEST 1 key pair signs; the second key is TEST 2's public key.
const std::string kSeed =
    FromHex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
const std::string kPublic =
    FromHex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
const std::string kOther =
    FromHex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");

// `body` with an end record whose comment is `comment` (its length field
// `length_field`, by default the comment's length).
std::string WithEndRecord(const std::string& body, const std::string& comment,
                          int length_field = -1) {
  // 4 signature bytes, 16 zero bytes for the fields these tests don't fill, and the 2-byte comment
  // length make the 22-byte end record.
  std::string end("PK\x05\x06", 4);
  end.append(16, '\0');
  const unsigned length = length_field < 0 ? static_cast<unsigned>(comment.size())
                                           : static_cast<unsigned>(length_field);
  // The length is little-endian: 107 is stored as 0x6B, 0x00.
  end += static_cast<char>(length & 0xFF);
  end += static_cast<char>(length >> 8);
  return body + end + comment;
}

// The digest as the format defines it, from SHA-256 alone.
std::string SignedDigest(const std::string& range) {
  std::string digests;
  std::size_t at = 0;
  // The loop runs at least once, so an empty range still contributes the digest of one empty
  // piece.
  do {
    const std::size_t size = std::min(kPackageSignaturePieceSize, range.size() - at);
    unsigned char digest[32];
    Sha256Digest(Bytes(range) + at, size, digest);
    digests.append(reinterpret_cast<const char*>(digest), 32);
    at += size;
  } while (at < range.size());
  unsigned char outer[32];
  Sha256Digest(Bytes(digests), digests.size(), outer);
  // The 17 bytes are the 16 characters of the text and its terminating zero, which is part of the
  // signed message. With the 32-byte outer digest the message is 49 bytes long.
  return std::string("addon package v1", 17) +
         std::string(reinterpret_cast<const char*>(outer), 32);
}

// `body` signed by the test key.
std::string Signed(const std::string& body) {
  // The signature covers the body and the end record, whose length field already announces the
  // comment to come. The comment itself can't be covered, as it holds the signature.
  const std::string range = WithEndRecord(body, "", static_cast<int>(kPackageSignatureCommentSize));
  const std::string message = SignedDigest(range);
  // libsodium takes an Ed25519 secret key as 64 bytes: the seed followed by the public key.
  const std::string secret = kSeed + kPublic;
  unsigned char signature[64];
  crypto_sign_ed25519_detached(signature, nullptr, Bytes(message), message.size(), Bytes(secret));
  // The comment is 18 characters of marker, a space and 88 Base64 characters for the 64 signature
  // bytes: 107 in all.
  return range + "addon-signature-v1 " + Base64Encode(signature, 64);
}

// Hands over the whole package as its own tail, so the two sizes are equal.
PackageTail::Kind KindOf(const std::string& package) {
  return ReadPackageTail(Bytes(package), package.size(), package.size()).kind;
}

// The rule behind the table: without the exact marker a package is unsigned, but once the marker
// is there, anything wrong with the rest makes it malformed, so a damaged signature never passes
// for a missing one.
TEST(PackageTail, TellsSignedUnsignedAndMalformedApart) {
  const std::string body = PatternBytes(300);
  const std::string good = Signed(body);
  ASSERT_EQ(good.size(), 300 + 22 + 107u);
  EXPECT_EQ(KindOf(good), PackageTail::Kind::kSigned);

  std::string bad_base64 = good;
  bad_base64[good.size() - 5] = '*';
  std::string spare_bits = good;  // the last digit before "==" carries 4 unused bits
  // A canonical last digit here is A, Q, g or w, whose four low bits are zero. Flipping the
  // character's lowest bit turns Q (16) into P (15), for example, which sets all four.
  spare_bits[good.size() - 3] = static_cast<char>(spare_bits[good.size() - 3] ^ 1);
  std::string no_space = good;
  // The last 88 characters are the Base64 text, so the 89th from the end is the space after the
  // marker.
  no_space[good.size() - 89] = '_';
  const std::string marker_only = WithEndRecord(body, "addon-signature-v1");
  const struct {
    const char* what;
    std::string package;
    PackageTail::Kind kind;
  } kCases[] = {
      {"no end record", body, PackageTail::Kind::kUnsigned},
      {"no comment", WithEndRecord(body, ""), PackageTail::Kind::kUnsigned},
      {"another comment", WithEndRecord(body, "made by hand"), PackageTail::Kind::kUnsigned},
      {"the marker in another case", WithEndRecord(body, "ADDON-signature-v1 x"),
       PackageTail::Kind::kUnsigned},
      {"bytes after the comment", good + "x", PackageTail::Kind::kMalformed},
      {"a shorter length field",
       good.substr(0, 300 + 20) + std::string("\x6a\x00", 2) + good.substr(322),
       PackageTail::Kind::kMalformed},
      {"the marker alone", marker_only, PackageTail::Kind::kMalformed},
      {"a character outside Base64", bad_base64, PackageTail::Kind::kMalformed},
      {"non-canonical Base64", spare_bits, PackageTail::Kind::kMalformed},
      {"no space after the marker", no_space, PackageTail::Kind::kMalformed},
  };
  for (const auto& c : kCases) EXPECT_EQ(KindOf(c.package), c.kind) << c.what;
}

struct Keys {
  // Room for at most four keys of 32 bytes. The number filled isn't kept here, so it is passed to
  // PolicyOf, and rows beyond it are uninitialized.
  unsigned char rows[4][32];
  explicit Keys(const std::vector<std::string>& keys) {
    for (std::size_t n = 0; n < keys.size(); ++n) std::memcpy(rows[n], keys[n].data(), 32);
  }
};

SignaturePolicy PolicyOf(const Keys& keys, std::size_t count, bool required) {
  SignaturePolicy policy;
  // The policy only points into `keys`, which therefore has to outlive it. The count may be lower
  // than the number of keys held: 0 gives a policy without keys.
  policy.keys = keys.rows;
  policy.key_count = count;
  policy.required = required;
  return policy;
}

std::string ReadAll(platform::ReadOnlyFile& file) {
  std::string bytes(static_cast<std::size_t>(file.size()), '\0');
  EXPECT_EQ(file.ReadAt(0, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size()),
            static_cast<std::int64_t>(bytes.size()));
  return bytes;
}

// A package cut short by someone else once its end has been read: the reads
// after the first one end at `cut_at`. Several threads may read it at once;
// `reads` counts the reads.
class CutAfterFirstRead final : public platform::ReadOnlyFile {
 public:
  CutAfterFirstRead(std::string bytes, std::uint64_t cut_at, std::atomic<int>& reads)
      : bytes_(std::move(bytes)), cut_at_(cut_at), reads_(reads) {}
  // Keeps reporting the full length after the cut, as a size taken before the file shrank would.
  std::uint64_t size() const override { return bytes_.size(); }
  platform::FileIdentity identity() const override { return {}; }
  std::int64_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) override {
    // The atomic increment hands the value 0 to exactly one read, so only that one sees the whole
    // package, even with several threads reading.
    const std::uint64_t end = reads_++ == 0 ? bytes_.size() : cut_at_;
    // Also keeps end - offset below from wrapping around. With a cut at 4000, a read of 5000 bytes
    // at 3000 gets 1000, and one at 4000 gets none.
    if (offset >= end) return 0;
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, end - offset));
    std::memcpy(buffer, bytes_.data() + offset, count);
    return static_cast<std::int64_t>(count);
  }

 private:
  std::string bytes_;
  std::uint64_t cut_at_;
  // The counter belongs to the test, which can still read it after the file has been given away.
  std::atomic<int>& reads_;
};

// The code of the failure that opening `package` ends with, or null when it opens. Any other
// exception passes through and fails the test.
const char* FailureOf(const std::string& package, const SignaturePolicy& policy,
                      const VerifiedCopyOptions& options, std::uint64_t cut_at) {
  try {
    std::atomic<int> reads{0};
    OpenVerifiedPackage(std::make_unique<CutAfterFirstRead>(package, cut_at, reads), policy,
                        options);
  } catch (const Failure& failure) {
    return failure.code();
  }
  return nullptr;
}

// In memory and in a private file, on one thread and on four, a package of
// three pieces gives back its own bytes, read from the package once.
TEST(VerifiedPackage, CopiesWhatItVerified) {
  // With the 22-byte end record the signed range is two full pieces and 12367 bytes, hence three
  // pieces. The signer's key is second in the list, so a check that stops at the first key would
  // fail.
  const std::string package = Signed(PatternBytes(2 * kPackageSignaturePieceSize + 12345));
  const Keys keys({kOther, kPublic});
  for (const std::uint64_t in_memory :
       {VerifiedCopyOptions::kLargestCopyInMemory, std::uint64_t{0}}) {
    for (const unsigned threads : {1u, 4u}) {
      VerifiedCopyOptions options;
      options.threads = threads;
      // A limit of 0 is below any package's size and sends the copy to a private file.
      options.largest_in_memory = in_memory;
      // A folder that does not exist comes first: the next one takes the copy.
      options.folders = {platform::TemporaryFolder() + "/no-such-folder",
                         platform::TemporaryFolder()};
      std::atomic<int> reads{0};
      const std::unique_ptr<platform::ReadOnlyFile> copy =
          OpenVerifiedPackage(std::make_unique<CutAfterFirstRead>(package, package.size(), reads),
                              PolicyOf(keys, 2, true), options);
      EXPECT_EQ(ReadAll(*copy), package) << in_memory << " " << threads;
      // The tail (for the marker) and the three pieces.
      EXPECT_EQ(reads.load(), 4) << in_memory << " " << threads;
    }
  }
}

// Each row runs with the copy in memory and in a file, and the outcome must not depend on which. A
// bad signature is refused even where none is required; only a missing one is then acceptable.
TEST(VerifiedPackage, RefusesWhatDoesNotVerify) {
  const std::string good = Signed(PatternBytes(5000));
  const std::string unsigned_package = WithEndRecord(PatternBytes(5000), "");
  std::string altered = good;
  // Byte 1234 lies in the 5000-byte body, inside the signed range, so the tail still reads as
  // properly signed and only the verification can notice.
  altered[1234] = static_cast<char>(altered[1234] ^ 0x40);
  const Keys keys({kOther, kPublic});
  const Keys other({kOther});
  VerifiedCopyOptions options;
  options.folders = {platform::TemporaryFolder()};
  const struct {
    const char* what;
    std::string package;
    SignaturePolicy policy;
    std::uint64_t cut_at;
    const char* code;
  } kCases[] = {
      {"a changed byte", altered, PolicyOf(keys, 2, true), UINT64_MAX,
       failure_code::kSignatureInvalid},
      {"a key not in the list", good, PolicyOf(other, 1, true), UINT64_MAX,
       failure_code::kSignatureInvalid},
      {"no keys, a signature required by the call", good, PolicyOf(keys, 0, true), UINT64_MAX,
       failure_code::kSignatureInvalid},
      {"shorter than its signed range", good, PolicyOf(keys, 2, true), 4000,
       failure_code::kSignatureInvalid},
      {"unsigned where required", unsigned_package, PolicyOf(keys, 2, true), UINT64_MAX,
       failure_code::kSignatureMissing},
      {"bad, where none is required", altered, PolicyOf(keys, 2, false), UINT64_MAX,
       failure_code::kSignatureInvalid},
      {"the signer's key, first of two", good, PolicyOf(keys, 2, true), UINT64_MAX, nullptr},
  };
  for (const auto& c : kCases) {
    for (const std::uint64_t in_memory :
         {VerifiedCopyOptions::kLargestCopyInMemory, std::uint64_t{0}}) {
      options.largest_in_memory = in_memory;
      const char* code = FailureOf(c.package, c.policy, options, c.cut_at);
      if (c.code == nullptr) {
        EXPECT_EQ(code, nullptr) << c.what;
      } else {
        EXPECT_STREQ(code, c.code) << c.what;
      }
    }
  }
}

// Nothing to check: the package itself comes back, unread.
TEST(VerifiedPackage, PassesThePackageWhereNothingIsChecked) {
  const Keys keys({kPublic});
  const std::string unsigned_package = WithEndRecord(PatternBytes(100), "");
  const std::string good = Signed(PatternBytes(100));
  // Without keys and without a requirement not even the tail is read. With a key, one read of the
  // tail is needed to learn that the package is unsigned.
  for (const auto& [package, policy, reads] :
       {std::make_tuple(good, PolicyOf(keys, 0, false), 0),
        std::make_tuple(unsigned_package, PolicyOf(keys, 1, false), 1)}) {
    MemoryFile::Log log;
    auto file = std::make_unique<MemoryFile>(package, log);
    // Noted before the move, so that the result can be compared by address: the very same file
    // object must come back, not a copy with equal bytes.
    platform::ReadOnlyFile* given = file.get();
    const std::unique_ptr<platform::ReadOnlyFile> answered =
        OpenVerifiedPackage(std::move(file), policy, VerifiedCopyOptions{});
    EXPECT_EQ(answered.get(), given);
    EXPECT_EQ(log.reads, reads);
  }
}

}  // namespace
}  // namespace addon
