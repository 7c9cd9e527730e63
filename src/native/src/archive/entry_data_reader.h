// Reads the current entry's data. The unzip library is built without
// decryption, so every entry is opened raw and this reader does the rest
// itself: ZipCrypto for entries marked encrypted, raw inflation for deflated
// ones, and the CRC-32 test once the data has been read to its end. Results
// are the library's codes: bytes delivered, 0 at the end, negative on failure.
#pragma once

#include <unzip.h>
#include <zlib.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "archive/archive_entry.h"
#include "archive/zip_crypto.h"

namespace addon {

class EntryDataReader {
 public:
  EntryDataReader() = default;
  EntryDataReader(const EntryDataReader&) = delete;
  EntryDataReader& operator=(const EntryDataReader&) = delete;
  ~EntryDataReader() { Release(); }

  // Opens the library's current entry, which must be `entry`. The password
  // applies only to an entry marked encrypted, and its check byte is not
  // tested: a wrong password shows as a failed read or a CRC mismatch. An
  // entry left open before is closed first, its result dropped.
  int Open(unzFile archive, const ArchiveEntry& entry, std::string_view password);

  int Read(unsigned char* buffer, unsigned size);

  // UNZ_CRCERROR when the data was read to its end and its CRC-32 or size
  // differs from the directory record's; 0 for an entry closed early.
  int Close();

  bool is_open() const { return archive_ != nullptr; }

 private:
  struct Inflater {
    z_stream stream{};
    ~Inflater() { inflateEnd(&stream); }
  };

  int ReadRaw(unsigned char* buffer, unsigned size);
  int Inflate(unsigned char* buffer, unsigned size);
  int ReadInflated(unsigned char* buffer, unsigned size);
  int Release();

  unzFile archive_ = nullptr;
  std::optional<ZipCryptoKeys> keys_;
  std::unique_ptr<Inflater> inflater_;  // on the heap: zlib's state points back at it
  std::unique_ptr<std::array<unsigned char, 16384>> input_;
  // Inflated bytes not yet handed out. zlib inflates much faster into a
  // large window than into the writer's 8 KiB pieces.
  struct Inflated {
    std::array<unsigned char, 128 * 1024> bytes;
    unsigned start = 0;
    unsigned end = 0;
  };
  std::unique_ptr<Inflated> inflated_;
  bool input_ended_ = false;
  bool stream_ended_ = false;
  bool complete_ = false;
  std::uint64_t remaining_ = 0;
  std::uint32_t crc_ = 0;
  std::uint32_t expected_crc_ = 0;
};

}  // namespace addon
