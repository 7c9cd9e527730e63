/*
 * Finds the end record by scanning a package's tail backwards, then accepts its comment as a
 * signature only if marker, length, position and Base64 all fit. Separately, it builds the
 * fixed-size message from piece digests and tries it against a list of keys. Reading a tail as
 * signed proves only its form; VerifiesWithAnyKey decides whether the signature holds.
 */
#include "archive/package_signature.h"

#include <cstring>
#include <string>

#include "archive/zip_format.h"
#include "signing/base64.h"

namespace addon {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::size_t kMarkerSize = sizeof kPackageSignatureMarker - 1;
// 107 - 18 - 1 = 88 characters, which is 22 groups of four, as 64 bytes need.
constexpr std::size_t kBase64Size = kPackageSignatureCommentSize - kMarkerSize - 1;
constexpr char kMessageText[] = "addon package v1";
static_assert(sizeof kMessageText == 17, "the text and its zero byte");

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The 64 bytes of the signature's Base64, which must be the canonical text
// of those bytes (with its padding, nothing after it).
bool DecodeSignature(const unsigned char* text, unsigned char* signature) {
  // 22 groups give 66 bytes; the last two come from padding and are not copied out.
  unsigned char decoded[66] = {};
  std::size_t out = 0;
  for (std::size_t i = 0; i + 4 <= kBase64Size; i += 4) {
    std::uint32_t group = 0;
    int padding = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const unsigned char c = text[i + j];
      int value = 0;
      if (c == '=' && i + 4 == kBase64Size && j >= 2) {
        ++padding;
      } else {
        // Once a "=" is seen, only another "=" may follow.
        if (padding != 0) return false;
        value = Base64Value(c);
        if (value < 0) return false;
      }
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    decoded[out++] = static_cast<unsigned char>(group >> 16);
    decoded[out++] = static_cast<unsigned char>(group >> 8);
    decoded[out++] = static_cast<unsigned char>(group);
    // 64 bytes are 21 full groups and one byte over, so the last group must end in "==".
    if (i + 4 == kBase64Size && padding != 2) return false;
  }
  std::memcpy(signature, decoded, kEd25519SignatureSize);
  // Only one text stands for the bytes: spare bits must be zero.
  const std::string canonical = Base64Encode(signature, kEd25519SignatureSize);
  return canonical.size() == kBase64Size && std::memcmp(canonical.data(), text, kBase64Size) == 0;
}

}  // namespace

PackageTail ReadPackageTail(const unsigned char* tail, std::size_t tail_size,
                            std::uint64_t package_size) {
  PackageTail result;
  if (tail_size < 22 || tail_size > package_size) return result;
  const std::uint64_t tail_start = package_size - tail_size;
  // The last end record, never at the package's first byte (the reader
  // takes offset 0 for none).
  std::size_t at = tail_size - 22 + 1;
  bool found = false;
  // The decrement comes before the first test, so the scan starts at tail_size - 22, the last
  // place where a whole record fits.
  while (at-- > 0) {
    if (tail_start + at == 0) break;
    if (ReadLittleEndian(tail + at, 4) == kEndSignature) {
      found = true;
      break;
    }
  }
  if (!found) return result;
  const unsigned char* comment = tail + at + 22;
  const std::size_t after = tail_size - at - 22;
  if (after < kMarkerSize || std::memcmp(comment, kPackageSignatureMarker, kMarkerSize) != 0) {
    return result;
  }
  // From here the marker has matched, so a failed check reports a malformed signature, not an
  // unsigned package.
  result.kind = PackageTail::Kind::kMalformed;
  const std::uint64_t comment_length = ReadLittleEndian(tail + at + 20, 2);
  // Both the stored length and the bytes really present must be 107, which rules out a cut comment
  // and extra bytes after it. `signature` may be filled even when decoding fails, so it has
  // meaning only with kSigned.
  if (comment_length != kPackageSignatureCommentSize || after != kPackageSignatureCommentSize ||
      comment[kMarkerSize] != ' ' ||
      !DecodeSignature(comment + kMarkerSize + 1, result.signature)) {
    return result;
  }
  result.kind = PackageTail::Kind::kSigned;
  return result;
}

// `message` needs room for kSignedMessageSize bytes: 17 of text with its zero, then the 32-byte
// digest. The digests must lie back to back in piece order.
void SignedMessage(const unsigned char* piece_digests, std::size_t pieces, unsigned char* message) {
  std::memcpy(message, kMessageText, sizeof kMessageText);
  Sha256 engine;
  engine.Absorb(piece_digests, pieces * Sha256::kDigestSize);
  engine.Finish(message + sizeof kMessageText);
}

// With no keys the result is false.
bool VerifiesWithAnyKey(const unsigned char* signature, const unsigned char* message,
                        const unsigned char (*keys)[kEd25519PublicKeySize], std::size_t key_count) {
  for (std::size_t n = 0; n < key_count; ++n) {
    if (VerifyEd25519(signature, message, kSignedMessageSize, keys[n])) return true;
  }
  return false;
}

}  // namespace addon
