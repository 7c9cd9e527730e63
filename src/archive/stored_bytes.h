// Where an entry's stored bytes come from, as EntryDataReader reads them: the
// interface, and the one source that reads them from the package by
// position, which the others build on.
#pragma once

#include <cstdint>

#include "archive/package_file.h"

namespace addon {

// Each call returns 0 or a negative library code; Read returns the count of
// bytes delivered, 0 at their end.
class StoredBytes {
 public:
  virtual int Open() = 0;
  virtual int Read(unsigned char* buffer, unsigned size) = 0;
  // Whether the stored bytes are those that were stored, for bytes that
  // carry a code over all of them (WinZip AES): asked once the data was
  // read to its end, or failed, and before it is closed. UNZ_ERRNO when the
  // bytes can't be read as far as the check needs.
  virtual int Authenticate() { return 0; }
  virtual int Close() = 0;

 protected:
  ~StoredBytes() = default;
};

// The package's bytes from an offset on, as the unzip library would read an
// entry's: a read that comes short (the end of the file, a read error)
// delivers the bytes it got, and every later read fails (UNZ_ERRNO).
class PositionedBytes final : public StoredBytes {
 public:
  explicit PositionedBytes(PackageReads& package) : package_(package) {}

  // The next read starts at `position`, and the failure of an earlier one
  // is forgotten.
  void Start(std::uint64_t position) {
    position_ = position;
    failed_ = false;
  }
  std::uint64_t position() const { return position_; }

  int Open() override { return 0; }
  int Read(unsigned char* buffer, unsigned size) override;
  int Close() override { return 0; }

 private:
  PackageReads& package_;
  std::uint64_t position_ = 0;  // of the next stored byte in the file
  bool failed_ = false;
};

}  // namespace addon
