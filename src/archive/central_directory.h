// The package's central directory as the reader reads it itself, beside the
// unzip library: where the directory lies, and what each record says about
// where its entry's data lies. The library's public information has neither
// (no local-header offset, no directory end), and the reader needs both: to
// walk a directory whose entry count is 0xFFFF to its end, and to refuse
// entries whose data overlap before anything is written.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "archive/package_file.h"

namespace addon {

// Offsets as the package states them; `bytes_before` (a stub in front of the
// package, as self-extracting packages have) is added to reach the file's
// own offsets, as the unzip library does.
struct DirectoryBounds {
  std::uint64_t bytes_before = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// Found the way the unzip library finds it (the zip64 end record first,
// then the end record in the last 64 KiB), so both read the same directory.
std::optional<DirectoryBounds> LocateCentralDirectory(PackageFile& file);

// True when the file's last 64 KiB hold an end record's signature where the
// library looks for one: a file without one is no package at all.
bool HasEndRecord(PackageFile& file);

// What one directory record says of its entry's place and size, the zip64
// extra field read where the record refers to it.
struct RecordLayout {
  std::uint64_t local_header_offset = 0;  // as stated
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint64_t name_size = 0;
  std::uint64_t record_size = 0;  // the record with its name, extra field and comment
};

// The record at `offset` in the file; nothing when it can't be read.
std::optional<RecordLayout> ReadRecordLayout(PackageFile& file, std::uint64_t offset);

// One entry's claim on the package: its local header (30 bytes and its name)
// and its stored data, from the header's offset in the file on.
struct EntrySpan {
  std::uint64_t local_header_offset = 0;
  std::uint64_t name_size = 0;
  std::uint64_t compressed_size = 0;
};

// True when an entry's local header and data do not fit before the next
// entry's local header, or before the central directory at
// `directory_offset`: two entries share bytes, so one stream could be
// inflated many times over.
bool EntriesOverlap(std::vector<EntrySpan> spans, std::uint64_t directory_offset);

}  // namespace addon
