#include "archive/whole_entry.h"

#include <libdeflate.h>

namespace addon {

namespace {

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* decompressor) const {
    libdeflate_free_decompressor(decompressor);
  }
};

// libdeflate picks its decompressor and its CRC-32 for the processor on their
// first calls and keeps the choice in globals without synchronisation, so two
// threads' first calls would race on them. One first call of each, made under
// the guarantee that a function-local static is initialised once, settles the
// choice before any other thread reads it.
void SelectLibdeflateRoutines() {
  static const bool selected = [] {
    const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
        libdeflate_alloc_decompressor());
    if (decompressor) {
      static constexpr unsigned char kEmptyStream[] = {0x03, 0x00};  // one final, empty block
      unsigned char none[1];
      std::size_t produced = 0;
      libdeflate_deflate_decompress(decompressor.get(), kEmptyStream, sizeof kEmptyStream, none,
                                    sizeof none, &produced);
    }
    static constexpr unsigned char kOneByte[] = {0x00};
    libdeflate_crc32(0, kOneByte, sizeof kOneByte);
    return true;
  }();
  static_cast<void>(selected);
}

}  // namespace

bool ReadsWhole(const ArchiveEntry& entry, std::uint64_t limit) {
  return entry.uncompressed_size < limit && entry.compressed_size < limit &&
         entry.uncompressed_size <= entry.compressed_size * kLargestDeflateRatio;
}

HeapBytes HeapBytes::Allocate(std::size_t size) {
  HeapBytes allocated;
  // One byte at least: malloc(0) may answer null.
  const std::size_t capacity = size == 0 ? 1 : size;
  allocated.bytes.reset(static_cast<unsigned char*>(std::malloc(capacity)));
  if (allocated.bytes) {
    allocated.size = size;
    allocated.capacity = capacity;
  }
  return allocated;
}

HeapBytes HeapBytesPool::Take(std::size_t size) {
  // The smallest kept buffer that holds `size`, so the larger one stays for
  // the larger of an entry's two buffers.
  HeapBytes* best = nullptr;
  for (HeapBytes& kept : kept_) {
    if (kept.bytes && kept.capacity >= size && (!best || kept.capacity < best->capacity)) {
      best = &kept;
    }
  }
  if (best == nullptr) return HeapBytes::Allocate(size);
  HeapBytes taken = std::move(*best);
  *best = HeapBytes{};
  taken.size = size;
  return taken;
}

void HeapBytesPool::Give(HeapBytes bytes) {
  if (!bytes.bytes || bytes.capacity > largest_kept_) return;
  // In place of an empty slot, else of the smaller kept buffer when it is
  // smaller than this one.
  HeapBytes* slot = &kept_[0];
  for (HeapBytes& kept : kept_) {
    if (!kept.bytes) {
      slot = &kept;
      break;
    }
    if (kept.capacity < slot->capacity) slot = &kept;
  }
  if (slot->bytes && slot->capacity >= bytes.capacity) return;
  *slot = std::move(bytes);
}

HeapBytes InflateWhole(const unsigned char* stream, std::size_t size, const ArchiveEntry& entry,
                       HeapBytesPool& pool) {
  SelectLibdeflateRoutines();
  const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return {};
  const auto declared = static_cast<std::size_t>(entry.uncompressed_size);
  // One byte more than declared, so that a stream that runs longer shows as
  // output past the declared size rather than as a full buffer.
  HeapBytes output = pool.Take(declared + 1);
  if (!output.bytes) return {};
  std::size_t produced = 0;
  const libdeflate_result result = libdeflate_deflate_decompress(
      decompressor.get(), stream, size, output.bytes.get(), output.size, &produced);
  if (result != LIBDEFLATE_SUCCESS || produced != declared ||
      (entry.crc_stored && libdeflate_crc32(0, output.bytes.get(), produced) != entry.crc)) {
    pool.Give(std::move(output));
    return {};
  }
  output.size = produced;
  return output;
}

}  // namespace addon
