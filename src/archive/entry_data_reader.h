// Reads one entry's data from its stored bytes: ZipCrypto decryption for an
// entry marked encrypted, raw inflation for a deflated one, and the CRC-32
// and size test once the data has been read to its end. Results are the unzip
// library's codes: bytes delivered, 0 at the end, negative on failure.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "archive/archive_entry.h"
#include "archive/stored_bytes.h"
#include "archive/whole_entry.h"
#include "archive/zip_crypto.h"
#include "archive/zip_crypto_entry.h"
#include "common/raw_inflate_stream.h"

namespace addon {

class EntryDataReader {
 public:
  // Entries below `whole_entry_limit` are read whole, in one read: deflated
  // ones are inflated whole (whole_entry.h); 0 streams every entry, deflated
  // ones through zlib.
  // Buffers up to `largest_kept_buffer` bytes are kept from one whole entry
  // to the next.
  explicit EntryDataReader(std::uint64_t whole_entry_limit = kWholeEntryLimit,
                           std::size_t largest_kept_buffer = HeapBytesPool::kKeptBufferSize)
      : whole_entry_limit_(whole_entry_limit), buffers_(largest_kept_buffer) {}
  EntryDataReader(const EntryDataReader&) = delete;
  EntryDataReader& operator=(const EntryDataReader&) = delete;
  ~EntryDataReader() { Abandon(); }

  // Opens `entry`'s data from `stored`, which stays in use until Close. Only
  // stored (0) and deflated (8) entries open; others give UNZ_BADZIPFILE
  // before `stored` is opened. The password applies only to an entry marked
  // encrypted, whose bytes are read through ZipCryptoEntryBytes; its check
  // byte is not tested unless CheckPasswordByte asked for it: a wrong
  // password shows as a failed read or a CRC mismatch; with the test, a
  // header whose check byte differs gives kZipCryptoWrongPassword. An entry
  // left open before is closed first, its result dropped.
  int Open(StoredBytes& stored, const ArchiveEntry& entry, std::string_view password);

  // Whether Open tests the encryption header's check byte (not by default).
  void CheckPasswordByte(bool check) { check_password_byte_ = check; }

  // Never more bytes than the entry's declared size, and never more stored
  // bytes than its declared compressed size. A failure is repeated by every
  // later call.
  int Read(unsigned char* buffer, unsigned size);

  // As Read, but the bytes stay where the reader holds them: `data` points
  // at them until the next call. Up to `size` bytes, and no copy on the way.
  int ReadInPlace(const unsigned char*& data, unsigned size);
  // What the walks and the pipeline ask of ReadInPlace at once: more than a
  // whole entry's window holds, so each call hands out all it has.
  static constexpr unsigned kLargestPiece = 1u << 30;

  // Closes the stored bytes; when the data was read to its end, the stored
  // bytes' own verdict (StoredBytes::Authenticate), else UNZ_CRCERROR when
  // its CRC-32 (where the entry has one) or size differs from the directory
  // record's; 0 for an entry closed early. A read that fails reports the
  // stored bytes' verdict in the place of the failure it caused.
  int Close();

  // Closes an open entry and drops its result.
  void Abandon() { Release(); }

 private:
  // The states and the only transitions between them:
  //   kClosed      -> kReading (Open)
  //   kReading     -> kInputEnded (deflated: every stored byte is in zlib),
  //                   kStreamEnded, kComplete, kFailed
  //   kInputEnded  -> kStreamEnded, kComplete, kFailed
  //   kStreamEnded -> kComplete (the inflated bytes have all been handed out)
  //   any          -> kClosed (Close, Abandon, Open)
  enum class State { kClosed, kReading, kInputEnded, kStreamEnded, kComplete, kFailed };

  // Inflated bytes not yet handed out. zlib inflates much faster into a
  // large window than into the writer's small pieces, and the package is
  // read in pieces large enough to go straight into the input.
  struct Inflation {
    static constexpr unsigned kInputSize = 256 * 1024;
    RawInflateStream stream;
    std::array<unsigned char, kInputSize> input;
    std::array<unsigned char, 128 * 1024> window;
    unsigned start = 0;
    unsigned end = 0;
  };

  // A deflated entry's stored bytes, read whole and decrypted, handed to
  // zlib again when the whole path refused them; then the failure that cut
  // the reading short, if one did.
  struct Replay {
    HeapBytes bytes;
    std::size_t at = 0;
    int failure = 0;
  };

  bool ReadWhole(const ArchiveEntry& entry);
  bool ReadWholeStored(const ArchiveEntry& entry);
  int ReadStored(unsigned char* buffer, unsigned size);
  int ReplayStored(unsigned char* buffer, unsigned size);
  int ReadWholeOutput(unsigned char* buffer, unsigned size);
  int Inflate(unsigned char* buffer, unsigned size);
  int ReadInflated(unsigned char* buffer, unsigned size);
  int InflatedInPlace(const unsigned char*& data, unsigned size);
  int WholeInPlace(const unsigned char*& data, unsigned size);
  unsigned Wanted(unsigned size, int& result);
  int Deliver(int got, const unsigned char* data);
  int Fail(int code);
  int Release();

  State state_ = State::kClosed;
  bool check_password_byte_ = false;
  StoredBytes* stored_ = nullptr;  // the entry's bytes, or zip_crypto_ over them
  ZipCryptoEntryBytes zip_crypto_;
  std::unique_ptr<Inflation> inflation_;    // deflated entries only
  std::unique_ptr<unsigned char[]> piece_;  // streamed stored entries, read in place
  std::uint64_t whole_entry_limit_;
  HeapBytesPool buffers_;  // for whole entries, kept from one to the next
  HeapBytes whole_;        // a whole entry's data: inflated and checked, or stored
  std::size_t whole_at_ = 0;
  std::unique_ptr<Replay> replay_;
  std::uint64_t stored_left_ = 0;
  std::uint64_t remaining_ = 0;
  std::uint32_t crc_ = 0;
  std::uint32_t expected_crc_ = 0;
  bool crc_stored_ = true;
  int failure_ = 0;
  int stored_failure_ = 0;  // met after the stored bytes already handed out
};

}  // namespace addon
