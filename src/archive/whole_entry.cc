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
  allocated.bytes.reset(static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size)));
  if (allocated.bytes) allocated.size = size;
  return allocated;
}

HeapBytes InflateWhole(const unsigned char* stream, std::size_t size, const ArchiveEntry& entry) {
  SelectLibdeflateRoutines();
  const std::unique_ptr<libdeflate_decompressor, FreeDecompressor> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return {};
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
