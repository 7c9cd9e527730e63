// Small ZIP packages for the writer's tests: entries stored as given, each
// with its local header and directory record, and an end record. An entry may carry a
// wrong CRC-32 or another method number, to make the failures a damaged
// package gives.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace addon::testing {

struct ZipEntry {
  std::string name;
  std::string data;
  std::uint16_t method = 0;                         // stored
  std::optional<std::uint32_t> crc = std::nullopt;  // the data's own unless given
  std::uint32_t dos_date_time = 0x5A2C6000;         // 2025-01-12 12:00:00
  // The bytes as stored when they are not `data` itself (deflated,
  // encrypted), and the general-purpose flags (bit 0: encrypted).
  std::optional<std::string> stored = std::nullopt;
  std::uint16_t flags = 0;
};

inline void PutLe(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string MakeZip(const std::vector<ZipEntry>& entries) {
  std::string out;
  std::string directory;
  for (const ZipEntry& entry : entries) {
    const std::uint32_t crc = entry.crc.value_or(
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                                         static_cast<uInt>(entry.data.size()))));
    const std::string& stored = entry.stored ? *entry.stored : entry.data;
    const std::uint64_t offset = out.size();
    // The fields that the local header and the directory record share.
    std::string common;
    PutLe(common, 20, 2);  // version needed
    PutLe(common, entry.flags, 2);
    PutLe(common, entry.method, 2);
    PutLe(common, entry.dos_date_time & 0xFFFF, 2);
    PutLe(common, entry.dos_date_time >> 16, 2);
    PutLe(common, crc, 4);
    PutLe(common, stored.size(), 4);
    PutLe(common, entry.data.size(), 4);
    PutLe(common, entry.name.size(), 2);
    PutLe(common, 0, 2);  // extra field

    PutLe(out, 0x04034b50, 4);
    out += common + entry.name + stored;

    PutLe(directory, 0x02014b50, 4);
    PutLe(directory, 20, 2);  // made by
    directory += common;
    PutLe(directory, 0, 2);  // comment
    PutLe(directory, 0, 2);  // disk
    PutLe(directory, 0, 2);  // internal attributes
    PutLe(directory, 0, 4);  // external attributes
    PutLe(directory, offset, 4);
    directory += entry.name;
  }
  const std::uint64_t directory_offset = out.size();
  out += directory;
  PutLe(out, 0x06054b50, 4);
  PutLe(out, 0, 2);
  PutLe(out, 0, 2);
  PutLe(out, entries.size(), 2);
  PutLe(out, entries.size(), 2);
  PutLe(out, directory.size(), 4);
  PutLe(out, directory_offset, 4);
  PutLe(out, 0, 2);
  return out;
}

}  // namespace addon::testing
