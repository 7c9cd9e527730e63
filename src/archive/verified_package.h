// The signature stage between opening a package and reading it. With
// verifying keys in the build (or a caller that requires a signature), a
// signed package is copied, while it is hashed, into memory (up to
// kLargestCopyInMemory) or into a private file that only this process can
// reach; the signature is checked on the copy, and the copy is what the
// reader reads, so no one can change the bytes between the check and their
// use. The package is read once, from its one open handle. Without keys and
// without a caller's requirement the package passes untouched.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "signing/ed25519.h"

namespace addon {

struct SignaturePolicy {
  const unsigned char (*keys)[kEd25519PublicKeySize] = nullptr;
  std::size_t key_count = 0;
  bool required = false;  // an unsigned package is refused

  bool active() const { return required || key_count > 0; }
};

// The build's keys and requirement; `caller_requires` may only tighten it.
SignaturePolicy BuildSignaturePolicy(bool caller_requires);

struct VerifiedCopyOptions {
  static constexpr std::uint64_t kLargestCopyInMemory = std::uint64_t{64} << 20;
  // Threads that copy and hash the pieces, this one included (1: each
  // piece in turn on this thread).
  unsigned threads = 1;
  std::uint64_t largest_in_memory = kLargestCopyInMemory;
  // Where a private file may be made, tried in order while one is missing
  // or too full for the copy.
  std::vector<std::string> folders;
};

// Checks `package` under `policy` and answers the file to read: the package
// itself when it may be read unsigned, else the verified copy, which keeps
// the package's identity. Throws Failure kSignatureMissing or
// kSignatureInvalid (nothing else has happened then), or kInternal when no
// copy can be made.
std::unique_ptr<platform::ReadOnlyFile> OpenVerifiedPackage(
    std::unique_ptr<platform::ReadOnlyFile> package, const SignaturePolicy& policy,
    const VerifiedCopyOptions& options);

}  // namespace addon
