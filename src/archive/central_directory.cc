#include "archive/central_directory.h"

#include <algorithm>
#include <array>
#include <limits>

#include "archive/zip_format.h"

namespace addon {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kRecordSignature = 0x02014b50;
constexpr std::uint64_t kLongestComment = 0xFFFF;
constexpr std::uint32_t kZip64Marker = 0xFFFFFFFF;

template <std::size_t N>
bool ReadExactly(PackageFile& file, std::uint64_t offset, std::array<unsigned char, N>& bytes) {
  return file.ReadAt(offset, bytes.data(), N) == N;
}

// The last place in the file's final 64 KiB where `signature` begins, as the
// library searches for it: never at offset 0, which it takes for "none".
std::uint64_t FindLastSignature(PackageFile& file, std::uint32_t signature) {
  const std::uint64_t size = file.size();
  const std::uint64_t back = std::min(kLongestComment, size);
  if (back < 4) return 0;
  std::vector<unsigned char> tail(static_cast<std::size_t>(back));
  const std::uint64_t from = size - back;
  if (file.ReadAt(from, tail.data(), tail.size()) != tail.size()) return 0;
  for (std::size_t i = tail.size() - 4 + 1; i-- > 0;) {
    if (ReadLittleEndian(&tail[i], 4) == signature) return from + i;
  }
  return 0;
}

// The zip64 end record's offset, through its locator; 0 for none.
std::uint64_t FindZip64End(PackageFile& file) {
  const std::uint64_t locator = FindLastSignature(file, kZip64LocatorSignature);
  if (locator == 0) return 0;
  std::array<unsigned char, 20> bytes;
  if (!ReadExactly(file, locator, bytes)) return 0;
  if (ReadLittleEndian(&bytes[4], 4) != 0 || ReadLittleEndian(&bytes[16], 4) != 1)
    return 0;  // one disk only
  const std::uint64_t end = ReadLittleEndian(&bytes[8], 8);
  std::array<unsigned char, 4> signature;
  if (!ReadExactly(file, end, signature) ||
      ReadLittleEndian(signature.data(), 4) != kZip64EndSignature) {
    return 0;
  }
  return end;
}

bool AddWithoutOverflow(std::uint64_t& sum, std::uint64_t more) {
  if (more > std::numeric_limits<std::uint64_t>::max() - sum) return false;
  sum += more;
  return true;
}

}  // namespace

std::optional<DirectoryBounds> LocateCentralDirectory(PackageFile& file) {
  DirectoryBounds bounds;
  std::uint64_t size = 0;
  std::uint64_t end_offset = FindZip64End(file);
  if (end_offset != 0) {
    std::array<unsigned char, 56> bytes;
    if (!ReadExactly(file, end_offset, bytes)) return std::nullopt;
    size = ReadLittleEndian(&bytes[40], 8);
    bounds.start = ReadLittleEndian(&bytes[48], 8);
  } else {
    end_offset = FindLastSignature(file, kEndSignature);
    if (end_offset == 0) return std::nullopt;
    std::array<unsigned char, 22> bytes;
    if (!ReadExactly(file, end_offset, bytes)) return std::nullopt;
    size = ReadLittleEndian(&bytes[12], 4);
    bounds.start = ReadLittleEndian(&bytes[16], 4);
  }
  bounds.end = bounds.start;
  if (!AddWithoutOverflow(bounds.end, size) || end_offset < bounds.end) return std::nullopt;
  bounds.bytes_before = end_offset - bounds.end;
  return bounds;
}

bool HasEndRecord(PackageFile& file) { return FindLastSignature(file, kEndSignature) != 0; }

namespace {

// `size` bytes at `offset`: in place where the file holds them, else read
// into `scratch`; null when they can't be read.
const unsigned char* BytesAt(PackageFile& file, std::uint64_t offset, std::size_t size,
                             std::vector<unsigned char>& scratch) {
  if (const unsigned char* held = file.HeldAt(offset, size)) return held;
  scratch.resize(size);
  return file.ReadAt(offset, scratch.data(), size) == size ? scratch.data() : nullptr;
}

}  // namespace

std::optional<RecordLayout> ReadRecordLayout(PackageFile& file, std::uint64_t offset) {
  constexpr std::size_t kFixedSize = 46;
  std::vector<unsigned char> scratch;
  const unsigned char* bytes = BytesAt(file, offset, kFixedSize, scratch);
  if (bytes == nullptr || ReadLittleEndian(bytes, 4) != kRecordSignature) return std::nullopt;
  RecordLayout layout;
  layout.compressed_size = ReadLittleEndian(&bytes[20], 4);
  layout.uncompressed_size = ReadLittleEndian(&bytes[24], 4);
  layout.name_size = ReadLittleEndian(&bytes[28], 2);
  const std::uint64_t extra_size = ReadLittleEndian(&bytes[30], 2);
  layout.record_size = kFixedSize + layout.name_size + extra_size + ReadLittleEndian(&bytes[32], 2);
  layout.local_header_offset = ReadLittleEndian(&bytes[42], 4);

  // Sizes and the offset that do not fit 32 bits are in the zip64 extra
  // field, in this order, each only where the record holds the marker.
  std::uint64_t* const wide[] = {&layout.uncompressed_size, &layout.compressed_size,
                                 &layout.local_header_offset};
  if (std::none_of(std::begin(wide), std::end(wide),
                   [](std::uint64_t* v) { return *v == kZip64Marker; })) {
    return layout;
  }
  const auto extra_length = static_cast<std::size_t>(extra_size);
  const unsigned char* extra =
      BytesAt(file, offset + kFixedSize + layout.name_size, extra_length, scratch);
  if (extra == nullptr) return std::nullopt;
  for (std::size_t at = 0; at + 4 <= extra_length;) {
    const std::uint64_t id = ReadLittleEndian(&extra[at], 2);
    const std::size_t field_size = static_cast<std::size_t>(ReadLittleEndian(&extra[at + 2], 2));
    const std::size_t data = at + 4;
    if (field_size > extra_length - data) break;
    if (id == 0x0001) {
      std::size_t read = 0;
      for (std::uint64_t* value : wide) {
        if (*value != kZip64Marker || read + 8 > field_size) continue;
        *value = ReadLittleEndian(&extra[data + read], 8);
        read += 8;
      }
      break;
    }
    at = data + field_size;
  }
  return layout;
}

bool EntriesOverlap(std::vector<EntrySpan> spans, std::uint64_t directory_offset) {
  std::sort(spans.begin(), spans.end(), [](const EntrySpan& a, const EntrySpan& b) {
    return a.local_header_offset < b.local_header_offset;
  });
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const EntrySpan& span = spans[i];
    const std::uint64_t limit =
        i + 1 < spans.size() ? spans[i + 1].local_header_offset : directory_offset;
    std::uint64_t end = span.local_header_offset;
    if (!AddWithoutOverflow(end, kLocalHeaderSize) || !AddWithoutOverflow(end, span.name_size) ||
        !AddWithoutOverflow(end, span.compressed_size) || end > limit || end > directory_offset) {
      return true;
    }
  }
  return false;
}

}  // namespace addon
