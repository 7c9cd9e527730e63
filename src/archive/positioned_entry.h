// One entry's data read by position, with state of its own (ZipCrypto keys,
// AES, inflation, the checks), so that several threads can each read an
// entry of one package at once. It reads the package through its shared,
// positioned reads, never through the package reader's windows or the unzip
// library, whose state belongs to the thread that walks the directory.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "archive/aes_entry.h"
#include "archive/archive_entry.h"
#include "archive/entry_data_reader.h"
#include "archive/package_file.h"

namespace addon {

class PositionedEntry {
 public:
  PositionedEntry(PackageReads& package, std::uint64_t whole_entry_limit)
      : package_(package), bytes_(package), data_(whole_entry_limit, kNoBuffersKept) {}
  PositionedEntry(const PositionedEntry&) = delete;
  PositionedEntry& operator=(const PositionedEntry&) = delete;

  // Opens `entry`'s data as Unzipper::OpenEntry does; `data_offset` is where
  // its stored bytes begin, as Unzipper::LocateEntryData found it after
  // checking the local header (a WinZip AES entry finds its own).
  int Open(const ArchiveEntry& entry, std::uint64_t data_offset, std::string_view password);
  EntryDataReader& data() { return data_; }

 private:
  // Each thread of a parallel walk has a reader of its own: buffers kept by
  // every one of them would go beyond the walk's bound on the bytes it
  // holds in flight, which a 32-bit host needs.
  static constexpr std::size_t kNoBuffersKept = 0;

  // The stored bytes from an offset on, as the package reader's current
  // entry gives them: a read that comes short fails after the bytes it got.
  class Bytes final : public StoredBytes {
   public:
    explicit Bytes(PackageReads& package) : package_(package) {}
    void Start(std::uint64_t position) {
      position_ = position;
      failed_ = false;
    }
    int Open() override { return 0; }
    int Read(unsigned char* buffer, unsigned size) override;
    int Close() override { return 0; }

   private:
    PackageReads& package_;
    std::uint64_t position_ = 0;
    bool failed_ = false;
  };

  PackageReads& package_;
  Bytes bytes_;
  std::unique_ptr<AesEntryBytes> aes_;
  EntryDataReader data_;
};

}  // namespace addon
