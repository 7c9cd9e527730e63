// One entry of a package's central directory, as the reader lists it.
#pragma once

#include <cstdint>
#include <string>

namespace addon {

// Where an entry's directory record sits, so the reader can go back to it
// directly instead of searching by name.
struct DirectoryPosition {
  std::uint64_t record_offset = 0;
  std::uint64_t entry_index = 0;
};

struct ArchiveEntry {
  std::string name;  // as stored, whole, at any length
  std::uint64_t compressed_size = 0;
  std::uint64_t uncompressed_size = 0;
  std::uint32_t dos_date_time = 0;  // MS-DOS date (high 16 bits) and time (low 16), local time
  std::uint32_t crc = 0;
  std::uint16_t flags = 0;  // general-purpose bits; bit 0 marks an encrypted entry
  std::uint16_t method = 0;
  DirectoryPosition position;
  std::uint64_t local_header_offset = 0;  // in the file, stub included
  // False where the format keeps no CRC-32 (WinZip AES version 2: its
  // authentication code is the check instead).
  bool crc_stored = true;

  bool encrypted() const { return (flags & 1) != 0; }
};

}  // namespace addon
