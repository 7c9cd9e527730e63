#include "archive/whole_entry.h"

#include <libdeflate.h>

namespace addon {

namespace {

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* decompressor) const {
    libdeflate_free_decompressor(decompressor);
  }
};

// libdeflate picks its inflate and CRC-32 routines for the processor on
// their first call, writing the choice into a static without a lock; entries
// are inflated on several threads at once, so that first call is made once,
// under the guard of a static's initialisation.
void ChooseRoutinesOnce(libdeflate_decompressor* decompressor) {
  static const bool kChosen = [decompressor] {
    const unsigned char empty_final_block[] = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    unsigned char out[1];
    std::size_t produced = 0;
    libdeflate_deflate_decompress(decompressor, empty_final_block, sizeof empty_final_block, out,
                                  sizeof out, &produced);
    return libdeflate_crc32(0, empty_final_block, 1) != 0;
  }();
  static_cast<void>(kChosen);
}

}  // namespace

bool ReadsWhole(const ArchiveEntry& entry, std::uint64_t limit) {
  return entry.uncompressed_size < limit && entry.compressed_size < limit &&
         entry.uncompressed_size <= entry.compressed_size * kLargestDeflateRatio;
}

HeapBytes HeapBytes::Allocate(std::size_t size) {
  HeapBytes allocated;
  // One byte at least: malloc(0) may answer null.
  allocated.bytes.reset(static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size)));
  if (allocated.bytes) allocated.size = size;
  return allocated;
}

HeapBytes InflateWhole(const unsigned char* stream, std::size_t size, const ArchiveEntry& entry) {
  const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return {};
  ChooseRoutinesOnce(decompressor.get());
  const auto declared = static_cast<std::size_t>(entry.uncompressed_size);
  // One byte more than declared, so that a stream that runs longer shows as
  // output past the declared size rather than as a full buffer.
  HeapBytes output = HeapBytes::Allocate(declared + 1);
  if (!output.bytes) return {};
  std::size_t produced = 0;
  const libdeflate_result result = libdeflate_deflate_decompress(
      decompressor.get(), stream, size, output.bytes.get(), output.size, &produced);
  if (result != LIBDEFLATE_SUCCESS || produced != declared) return {};
  if (entry.crc_stored && libdeflate_crc32(0, output.bytes.get(), produced) != entry.crc) return {};
  output.size = produced;
  return output;
}

}  // namespace addon
