// The signature of a signed package, as the server's tools write it: the
// whole comment of the end-of-central-directory record is the marker, one
// space and the Base64 of a 64-byte Ed25519 signature (107 bytes, so the
// comment length, which is signed, is known before signing). The signed
// message is "addon package v1", a zero byte and a digest of everything
// before the comment: SHA-256 over the SHA-256 digests, in order, of its
// consecutive 4 MiB pieces (the last one shorter), so that pieces can be
// hashed on several threads. A package whose comment is anything else is
// unsigned. Plain functions on bytes; the stage that reads a package and
// keeps a private copy of it is verified_package.h.
#pragma once

#include <cstddef>
#include <cstdint>

#include "signing/ed25519.h"
#include "signing/sha256.h"

namespace addon {

inline constexpr char kPackageSignatureMarker[] = "addon-signature-v1";
inline constexpr std::size_t kPackageSignatureCommentSize = 107;
inline constexpr std::size_t kPackageSignaturePieceSize = std::size_t{4} << 20;
// The end record (22 bytes) and the comment: the least a signed package holds.
inline constexpr std::size_t kSignedTailSize = 22 + kPackageSignatureCommentSize;
// Where the search for the end record looks, as the package reader does.
inline constexpr std::size_t kEndRecordSearch = 0xFFFF;

inline constexpr char kSignatureMissingFailure[] = "Package signature missing";
inline constexpr char kSignatureInvalidFailure[] = "Package signature does not verify";

// What the last bytes of a package say about its signature.
struct PackageTail {
  enum class Kind {
    kUnsigned,   // no end record, or its comment is not a signature
    kSigned,     // the comment is a well-formed signature at the end of the package
    kMalformed,  // the comment starts as a signature but is none (length, place, Base64)
  };
  Kind kind = Kind::kUnsigned;
  unsigned char signature[kEd25519SignatureSize] = {};
};

// Reads `tail`, the last `tail_size` bytes (the whole package, or the last
// kEndRecordSearch of it) of a package of `package_size` bytes. The end
// record is the last one in those bytes, the one the package reader takes.
PackageTail ReadPackageTail(const unsigned char* tail, std::size_t tail_size,
                            std::uint64_t package_size);

// How many pieces a signed range of `size` bytes has (at least one).
inline std::uint64_t SignedPieceCount(std::uint64_t size) {
  return size == 0 ? 1 : (size + kPackageSignaturePieceSize - 1) / kPackageSignaturePieceSize;
}

// The signed message of a range whose piece digests, in order, are
// `piece_digests` (32 bytes each): the text, its zero byte and the digest.
inline constexpr std::size_t kSignedMessageSize = 16 + 1 + Sha256::kDigestSize;
void SignedMessage(const unsigned char* piece_digests, std::size_t pieces, unsigned char* message);

// True when one of the `key_count` keys verifies `signature` over `message`.
bool VerifiesWithAnyKey(const unsigned char* signature, const unsigned char* message,
                        const unsigned char (*keys)[kEd25519PublicKeySize], std::size_t key_count);

}  // namespace addon
