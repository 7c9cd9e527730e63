// One entry's data read by position, with state of its own (ZipCrypto keys,
// AES, inflation, the checks), so that several threads can each read an
// entry of one package at once. It reads the package through its shared,
// positioned reads, never through the package reader's windows or the unzip
// library, whose state belongs to the thread that walks the directory.
#pragma once

#include <cstdint>
#include <string_view>

#include "archive/archive_entry.h"
#include "archive/entry_data_reader.h"
#include "archive/entry_source.h"
#include "archive/package_file.h"

namespace addon {

class PositionedEntry {
 public:
  PositionedEntry(PackageReads& package, std::uint64_t whole_entry_limit)
      : source_(package), data_(whole_entry_limit, kNoBuffersKept) {}
  PositionedEntry(const PositionedEntry&) = delete;
  PositionedEntry& operator=(const PositionedEntry&) = delete;

  // Opens `entry`'s data as Unzipper::OpenEntry does; `data_offset` is where
  // its stored bytes begin, as Unzipper::LocateEntryData found it after
  // checking the local header (a WinZip AES entry finds its own).
  int Open(const ArchiveEntry& entry, std::uint64_t data_offset, std::string_view password) {
    return source_.Open(data_, entry, ReadingMode::kByPosition, data_offset, password);
  }
  EntryDataReader& data() { return data_; }

 private:
  // Each thread of a parallel walk has a reader of its own: buffers kept by
  // every one of them would go beyond the walk's bound on the bytes it
  // holds in flight, which a 32-bit host needs.
  static constexpr std::size_t kNoBuffersKept = 0;

  EntrySource source_;  // before data_, which reads its bytes until it ends
  EntryDataReader data_;
};

}  // namespace addon
