// The fast path for a deflated entry that fits in memory: its whole stored
// stream is inflated in one call by libdeflate, straight into a buffer of the
// declared size, and checked against the declared size and CRC-32. libdeflate
// accepts some damaged streams that zlib refuses, so its output counts only
// once that check has passed; an entry that fails any step is read again
// through zlib, whose result codes are the reader's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "archive/archive_entry.h"

namespace addon {

// Entries up to this declared size take the fast path. It holds the stored
// and the inflated bytes at once, so one entry costs at most about twice this
// much memory: 128 MiB, which a 32-bit host can still find in one piece most
// of the time (and where it can't, the entry streams). Larger entries gain
// little per byte from being whole and would cost memory without bound.
inline constexpr std::uint64_t kWholeEntryLimit = std::uint64_t{64} << 20;

// DEFLATE's densest coding, a 258-byte match in about two bits, expands at
// most 1032 times; a declared size beyond that is a lie.
inline constexpr std::uint64_t kLargestDeflateRatio = 1032;

// Whether `entry` (deflated) is read whole: its declared sizes are below
// `limit` and the uncompressed one is possible for the compressed one.
bool ReadsWhole(const ArchiveEntry& entry, std::uint64_t limit = kWholeEntryLimit);

// Bytes on the heap, not cleared when allocated: `size` of them in use, in
// room for `capacity`.
struct HeapBytes {
  struct Free {
    void operator()(unsigned char* bytes) const { std::free(bytes); }
  };
  std::unique_ptr<unsigned char, Free> bytes;
  std::size_t size = 0;
  std::size_t capacity = 0;

  // size bytes, or none (bytes empty) when memory runs out.
  static HeapBytes Allocate(std::size_t size);
};

// The buffers of one reader's whole entries, kept from one entry to the
// next. Memory fresh from the system costs a page fault and a clear per page,
// about as much as inflating into it, so a call that reads many entries
// pays that once rather than per entry. Buffers over the size kept are
// given back after their entry: a call with one huge entry among small ones
// doesn't hold its memory to the end.
class HeapBytesPool {
 public:
  static constexpr std::size_t kKeptBufferSize = std::size_t{16} << 20;

  explicit HeapBytesPool(std::size_t largest_kept = kKeptBufferSize)
      : largest_kept_(largest_kept) {}

  // `size` bytes in use, from a kept buffer where one is large enough.
  HeapBytes Take(std::size_t size);
  // Keeps `bytes` for a later Take, or frees it.
  void Give(HeapBytes bytes);

 private:
  std::size_t largest_kept_;
  HeapBytes kept_[2];  // an entry's stored bytes and its output
};

// Inflates `stream` into exactly entry.uncompressed_size bytes whose CRC-32 is
// entry.crc (when the entry has one), in a buffer from `pool`. Returns no
// bytes (bytes empty, the buffer back in the pool) when libdeflate refuses
// the stream, when the stream yields more or fewer bytes than declared, when
// the CRC differs, or when memory runs out.
HeapBytes InflateWhole(const unsigned char* stream, std::size_t size, const ArchiveEntry& entry,
                       HeapBytesPool& pool);

}  // namespace addon
