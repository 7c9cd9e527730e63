#include "archive/verified_package.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>

#include "archive/package_signature.h"
#include "common/failure.h"
#include "common/thread_pool.h"
#include "settings/build_settings.h"
#include "signing/sha256.h"

namespace addon {
namespace {

constexpr char kCopyFailure[] = "Package copy could not be written";

[[noreturn]] void ThrowInvalid() {
  throw Failure(failure_code::kSignatureInvalid, kSignatureInvalidFailure);
}

// The verified copy as the reader sees it: the bytes held in memory or in a
// private file, under the package's own identity (so that the walk still
// knows the package when an entry's name would overwrite it).
class VerifiedCopy final : public platform::ReadOnlyFile {
 public:
  VerifiedCopy(std::unique_ptr<unsigned char[]> bytes, std::uint64_t size,
               platform::FileIdentity identity)
      : bytes_(std::move(bytes)), size_(size), identity_(identity) {}
  VerifiedCopy(std::unique_ptr<platform::PrivateFile> file, platform::FileIdentity identity)
      : file_(std::move(file)), size_(file_->size()), identity_(identity) {}

  std::uint64_t size() const override { return size_; }
  platform::FileIdentity identity() const override { return identity_; }
  std::int64_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) override {
    if (file_) return file_->ReadAt(offset, buffer, size);
    if (offset >= size_) return 0;
    const std::size_t count =
        static_cast<std::size_t>(size < size_ - offset ? size : size_ - offset);
    std::memcpy(buffer, bytes_.get() + offset, count);
    return static_cast<std::int64_t>(count);
  }

 private:
  std::unique_ptr<unsigned char[]> bytes_;
  std::unique_ptr<platform::PrivateFile> file_;
  std::uint64_t size_;
  platform::FileIdentity identity_;
};

PackageTail TailOf(platform::ReadOnlyFile& file, std::uint64_t size) {
  const std::size_t tail_size =
      static_cast<std::size_t>(size < kEndRecordSearch ? size : kEndRecordSearch);
  std::vector<unsigned char> tail(tail_size);
  if (file.ReadAt(size - tail_size, tail.data(), tail_size) !=
      static_cast<std::int64_t>(tail_size)) {
    return PackageTail{};
  }
  return ReadPackageTail(tail.data(), tail_size, size);
}

// One copy of the package, into memory (`held`) or into `file`, with the
// digest of each piece of the signed range. Each piece is read from the
// package once, put in the copy and hashed from the bytes put there, by
// whichever thread takes it: the calling thread and up to `threads - 1` of
// the pool, each taking the next two pieces in turn. The last piece's read
// takes the comment as well, so the copy is the whole package.
class PieceCopy {
 public:
  enum class Outcome { kDone, kShort, kFull, kNoMemory };

  PieceCopy(platform::ReadOnlyFile& package, std::uint64_t size, unsigned char* held,
            platform::PrivateFile* file)
      : package_(package),
        size_(size),
        signed_size_(size - kPackageSignatureCommentSize),
        pieces_(SignedPieceCount(signed_size_)),
        held_(held),
        file_(file),
        digests_(static_cast<std::size_t>(pieces_) * Sha256::kDigestSize) {}

  Outcome Run(unsigned threads) {
    {
      ThreadPool::Group group(ThreadPool::Shared());
      for (unsigned n = 1; n < threads && 2 * n < pieces_; ++n) group.Run([this] { Work(); });
      Work();
      group.Finish();
    }
    return outcome_.load();
  }

  void Message(unsigned char* message) const {
    SignedMessage(digests_.data(), static_cast<std::size_t>(pieces_), message);
  }

 private:
  void Fail(Outcome outcome) {
    Outcome done = Outcome::kDone;
    outcome_.compare_exchange_strong(done, outcome);
  }

  // Two pieces at a time, hashed side by side (Sha256DigestPair): one
  // stream of the SHA instructions leaves them idle half the time.
  void Work() {
    std::unique_ptr<unsigned char[]> buffers[2];
    while (outcome_.load() == Outcome::kDone) {
      const std::uint64_t first = next_.fetch_add(2);
      if (first >= pieces_) return;
      const unsigned count = first + 1 < pieces_ ? 2 : 1;
      unsigned char* bytes[2] = {nullptr, nullptr};
      std::size_t hashed[2] = {0, 0};
      for (unsigned k = 0; k < count; ++k) {
        const std::uint64_t n = first + k;
        const std::uint64_t start = n * kPackageSignaturePieceSize;
        const std::uint64_t hashed_end =
            n + 1 == pieces_ ? signed_size_ : (n + 1) * kPackageSignaturePieceSize;
        const std::uint64_t end = n + 1 == pieces_ ? size_ : hashed_end;
        const std::size_t length = static_cast<std::size_t>(end - start);
        if (held_ != nullptr) {
          bytes[k] = held_ + start;
        } else {
          if (!buffers[k]) {
            buffers[k].reset(new (std::nothrow) unsigned char[kPackageSignaturePieceSize +
                                                              kPackageSignatureCommentSize]);
            if (!buffers[k]) return Fail(Outcome::kNoMemory);
          }
          bytes[k] = buffers[k].get();
        }
        // A short read: the package is shorter than its signed range.
        if (package_.ReadAt(start, bytes[k], length) != static_cast<std::int64_t>(length)) {
          return Fail(Outcome::kShort);
        }
        if (file_ != nullptr && !file_->WriteAt(start, bytes[k], length)) {
          return Fail(Outcome::kFull);
        }
        hashed[k] = static_cast<std::size_t>(hashed_end - start);
      }
      unsigned char* digest = &digests_[static_cast<std::size_t>(first) * Sha256::kDigestSize];
      if (count == 2 && hashed[0] == hashed[1]) {
        Sha256DigestPair(bytes[0], bytes[1], hashed[0], digest, digest + Sha256::kDigestSize);
      } else {
        for (unsigned k = 0; k < count; ++k) {
          Sha256Digest(bytes[k], hashed[k], digest + k * Sha256::kDigestSize);
        }
      }
    }
  }

  platform::ReadOnlyFile& package_;
  const std::uint64_t size_;
  const std::uint64_t signed_size_;
  const std::uint64_t pieces_;
  unsigned char* const held_;
  platform::PrivateFile* const file_;
  std::vector<unsigned char> digests_;
  std::atomic<std::uint64_t> next_{0};
  std::atomic<Outcome> outcome_{Outcome::kDone};
};

void ThrowUnless(PieceCopy::Outcome outcome) {
  switch (outcome) {
    case PieceCopy::Outcome::kDone:
      return;
    case PieceCopy::Outcome::kShort:
      ThrowInvalid();
    case PieceCopy::Outcome::kNoMemory:
      throw std::bad_alloc();
    case PieceCopy::Outcome::kFull:
      break;
  }
  throw Failure(failure_code::kInternal, kCopyFailure);
}

}  // namespace

SignaturePolicy BuildSignaturePolicy(bool caller_requires) {
  SignaturePolicy policy;
  policy.keys = settings::PackageVerifyKeys;
  policy.key_count = settings::PackageVerifyKeyCount;
  policy.required = settings::RequirePackageSignature || caller_requires;
  return policy;
}

std::unique_ptr<platform::ReadOnlyFile> OpenVerifiedPackage(
    std::unique_ptr<platform::ReadOnlyFile> package, const SignaturePolicy& policy,
    const VerifiedCopyOptions& options) {
  if (!policy.active()) return package;
  const std::uint64_t size = package->size();
  // What the package's end says before the copy decides only whether there
  // is a signature to check: an unsigned package is read as it is where
  // that is allowed, and refused where it is not.
  switch (TailOf(*package, size).kind) {
    case PackageTail::Kind::kUnsigned:
      if (policy.required) {
        throw Failure(failure_code::kSignatureMissing, kSignatureMissingFailure);
      }
      return package;
    case PackageTail::Kind::kMalformed:
      ThrowInvalid();
    case PackageTail::Kind::kSigned:
      break;
  }
  if (policy.key_count == 0) ThrowInvalid();
  if (SignedPieceCount(size) > SIZE_MAX / Sha256::kDigestSize) ThrowInvalid();

  // A thread that copies into a file holds two pieces' buffers (8 MiB): four
  // of them keep up with the disk, and keep a 32-bit host's address space.
  constexpr unsigned kMostCopyThreads = 4;
  const unsigned threads = std::max(1u, options.threads);
  const platform::FileIdentity identity = package->identity();
  unsigned char message[kSignedMessageSize];
  std::unique_ptr<platform::ReadOnlyFile> copy;

  std::unique_ptr<unsigned char[]> held;
  if (size <= options.largest_in_memory) {
    held.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
  }
  if (held) {
    PieceCopy pieces(*package, size, held.get(), nullptr);
    ThrowUnless(pieces.Run(threads));
    pieces.Message(message);
    copy = std::make_unique<VerifiedCopy>(std::move(held), size, identity);
  } else {
    // A folder that can't take the whole copy leaves the next one to try,
    // with a copy made afresh.
    for (std::size_t folder = 0;; ++folder) {
      if (folder == options.folders.size()) {
        throw Failure(failure_code::kInternal, kCopyFailure);
      }
      std::unique_ptr<platform::PrivateFile> file =
          platform::CreatePrivateFile(options.folders[folder]);
      if (!file) continue;
      PieceCopy pieces(*package, size, nullptr, file.get());
      const PieceCopy::Outcome outcome = pieces.Run(std::min(threads, kMostCopyThreads));
      if (outcome == PieceCopy::Outcome::kFull) continue;
      ThrowUnless(outcome);
      pieces.Message(message);
      file->SetSize(size);
      copy = std::make_unique<VerifiedCopy>(std::move(file), identity);
      break;
    }
  }
  package.reset();

  // The signature is taken from the copy: the bytes checked are the bytes read.
  const PackageTail tail = TailOf(*copy, size);
  if (tail.kind != PackageTail::Kind::kSigned ||
      !VerifiesWithAnyKey(tail.signature, message, policy.keys, policy.key_count)) {
    ThrowInvalid();
  }
  return copy;
}

}  // namespace addon
