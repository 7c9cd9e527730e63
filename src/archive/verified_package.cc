#include "archive/verified_package.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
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

// The digests of the signed range's pieces, made on the pool's threads while
// the copy goes on, or in turn on this one. A piece is taken by whichever
// thread claims it first; its bytes stay valid until Wait(piece) returns.
class PieceHasher {
 public:
  PieceHasher(std::size_t pieces, unsigned threads) : pieces_(new Piece[pieces]), count_(pieces) {
    if (threads > 1) group_.emplace(ThreadPool::Shared());
  }
  PieceHasher(const PieceHasher&) = delete;
  PieceHasher& operator=(const PieceHasher&) = delete;
  // The tasks end before the pieces they read.
  ~PieceHasher() {
    if (group_) group_->Finish();
  }

  void Submit(std::size_t index, const unsigned char* bytes, std::size_t size) {
    pieces_[index].bytes = bytes;
    pieces_[index].size = size;
    if (group_) {
      group_->Run([this, index] { Hash(index); });
    } else {
      Hash(index);
    }
  }

  void Wait(std::size_t index) {
    Hash(index);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return pieces_[index].state.load() == kDone; });
  }

  // The signed message over every piece's digest.
  void Message(unsigned char* message) {
    std::vector<unsigned char> digests(count_ * Sha256::kDigestSize);
    for (std::size_t n = 0; n < count_; ++n) {
      Wait(n);
      std::memcpy(&digests[n * Sha256::kDigestSize], pieces_[n].digest, Sha256::kDigestSize);
    }
    SignedMessage(digests.data(), count_, message);
  }

 private:
  static constexpr int kWaiting = 0, kTaken = 1, kDone = 2;
  struct Piece {
    const unsigned char* bytes = nullptr;
    std::size_t size = 0;
    std::atomic<int> state{kWaiting};
    unsigned char digest[Sha256::kDigestSize] = {};
  };

  void Hash(std::size_t index) {
    Piece& piece = pieces_[index];
    int waiting = kWaiting;
    if (!piece.state.compare_exchange_strong(waiting, kTaken)) return;
    Sha256Digest(piece.bytes, piece.size, piece.digest);
    std::lock_guard<std::mutex> lock(mutex_);
    piece.state.store(kDone);
    done_.notify_all();
  }

  std::unique_ptr<Piece[]> pieces_;
  std::size_t count_;
  std::mutex mutex_;
  std::condition_variable done_;
  std::optional<ThreadPool::Group> group_;  // last: it ends first
};

// The verified copy as the reader sees it: the bytes held, under the
// package's own identity (so that the walk still knows the package when an
// entry's name would overwrite it).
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

// Reads exactly `size` bytes at `offset` of the package; a short read means
// the package is shorter than its signed range.
void ReadPiece(platform::ReadOnlyFile& package, std::uint64_t offset, unsigned char* out,
               std::size_t size) {
  if (package.ReadAt(offset, out, size) != static_cast<std::int64_t>(size)) ThrowInvalid();
}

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

// The private file that the copy is written to, moved to the next folder
// when one fills up: what was written so far is copied over from the file
// itself, never read again from the package.
class CopyFile {
 public:
  explicit CopyFile(const std::vector<std::string>& folders) : folders_(folders) { Next(); }

  void Append(const unsigned char* bytes, std::size_t size) {
    while (!file_->Append(bytes, size)) MoveToNextFolder();
  }

  std::unique_ptr<platform::PrivateFile> Take() { return std::move(file_); }

 private:
  void MoveToNextFolder() {
    const std::unique_ptr<platform::PrivateFile> full = std::move(file_);
    Next();
    std::vector<unsigned char> buffer(std::size_t{1} << 20);
    for (std::uint64_t at = 0; at < full->size();) {
      const std::int64_t got = full->ReadAt(at, buffer.data(), buffer.size());
      if (got <= 0 || !file_->Append(buffer.data(), static_cast<std::size_t>(got))) {
        throw Failure(failure_code::kInternal, kCopyFailure);
      }
      at += static_cast<std::uint64_t>(got);
    }
  }

  void Next() {
    while (next_ < folders_.size()) {
      file_ = platform::CreatePrivateFile(folders_[next_++]);
      if (file_) return;
    }
    throw Failure(failure_code::kInternal, kCopyFailure);
  }

  const std::vector<std::string>& folders_;
  std::size_t next_ = 0;
  std::unique_ptr<platform::PrivateFile> file_;
};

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

  const std::uint64_t signed_size = size - kPackageSignatureCommentSize;
  const std::uint64_t pieces = SignedPieceCount(signed_size);
  if (pieces > SIZE_MAX / Sha256::kDigestSize) ThrowInvalid();
  const unsigned threads = options.threads == 0 ? 1 : options.threads;
  const platform::FileIdentity identity = package->identity();
  unsigned char message[kSignedMessageSize];
  std::unique_ptr<platform::ReadOnlyFile> copy;

  // The pieces end where the signed range ends; the last read also takes the
  // comment, so the copy is the whole package.
  const auto piece_end = [&](std::uint64_t n) {
    const std::uint64_t end = (n + 1) * kPackageSignaturePieceSize;
    return end < signed_size ? end : signed_size;
  };

  std::unique_ptr<unsigned char[]> held;
  if (size <= options.largest_in_memory) {
    held.reset(new (std::nothrow) unsigned char[static_cast<std::size_t>(size)]);
  }
  if (held) {
    {
      PieceHasher hasher(static_cast<std::size_t>(pieces), threads);
      for (std::uint64_t n = 0; n < pieces; ++n) {
        const std::uint64_t start = n * kPackageSignaturePieceSize;
        const std::uint64_t end = n + 1 == pieces ? size : piece_end(n);
        ReadPiece(*package, start, held.get() + start, static_cast<std::size_t>(end - start));
        hasher.Submit(static_cast<std::size_t>(n), held.get() + start,
                      static_cast<std::size_t>(piece_end(n) - start));
      }
      hasher.Message(message);
    }
    copy = std::make_unique<VerifiedCopy>(std::move(held), size, identity);
  } else {
    // A ring of buffers, one more than the threads that hash them, each
    // reused once its piece is hashed.
    const std::size_t ring = threads + 1;
    std::vector<std::unique_ptr<unsigned char[]>> buffers(ring);
    for (auto& buffer : buffers) {
      buffer.reset(new unsigned char[kPackageSignaturePieceSize + kPackageSignatureCommentSize]);
    }
    CopyFile file(options.folders);
    {
      PieceHasher hasher(static_cast<std::size_t>(pieces), threads);
      for (std::uint64_t n = 0; n < pieces; ++n) {
        if (n >= ring) hasher.Wait(static_cast<std::size_t>(n - ring));
        unsigned char* buffer = buffers[n % ring].get();
        const std::uint64_t start = n * kPackageSignaturePieceSize;
        const std::uint64_t end = n + 1 == pieces ? size : piece_end(n);
        ReadPiece(*package, start, buffer, static_cast<std::size_t>(end - start));
        file.Append(buffer, static_cast<std::size_t>(end - start));
        hasher.Submit(static_cast<std::size_t>(n), buffer,
                      static_cast<std::size_t>(piece_end(n) - start));
      }
      hasher.Message(message);
    }
    copy = std::make_unique<VerifiedCopy>(file.Take(), identity);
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
