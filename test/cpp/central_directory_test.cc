/*
 * Checks the functions that find a ZIP central directory, read the layout of one record and detect
 * entries that overlap. The archives are built by hand: Le writes little-endian fields, Record
 * joins them into a directory record, and a MemoryFile inside a PackageFile serves the bytes. The
 * expected positions follow from the lengths of the joined parts, so changing a part moves them.
 */
#include "archive/central_directory.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_file.h"

namespace addon {
namespace {

TEST(EntriesOverlap, EachEntryNeedsItsHeaderNameAndDataBeforeTheNext) {
  // Entries of 30 + 2 name bytes + 10 data bytes = 42 bytes each.
  auto span = [](std::uint64_t offset, std::uint64_t data = 10) {
    return EntrySpan{offset, 2, data};
  };
  const struct {
    const char* description;
    std::vector<EntrySpan> spans;
    std::uint64_t directory;
    bool overlap;
  } cases[] = {
      {"none", {}, 0, false},
      {"back to back", {span(0), span(42), span(84)}, 126, false},
      {"in any order", {span(84), span(0), span(42)}, 126, false},
      {"with gaps", {span(0), span(50), span(100)}, 200, false},
      {"one byte too many", {span(0, 11), span(42)}, 84, true},
      {"two share a header", {span(0), span(0)}, 42, true},
      {"a header inside data", {span(0), span(41)}, 200, true},
      {"into the directory", {span(0), span(42)}, 83, true},
      {"beyond the directory", {span(0), span(1000)}, 84, true},
      {"a size that wraps", {span(0, ~std::uint64_t{0} - 10)}, 100, true},
  };
  // An end equal to the next start is allowed, one byte more is not: 30 + 2 + 11 = 43 runs past
  // 42. In the wrapping case 32 + (2^64 - 11) comes to 21 in 64 bits, which would seem to fit
  // below 100 if the sum were trusted.
  for (const auto& c : cases) {
    EXPECT_EQ(EntriesOverlap(c.spans, c.directory), c.overlap) << c.description;
  }
}

std::string Le(std::uint64_t value, int bytes) {
  std::string out;
  // Lowest byte first, so 0x02014b50 becomes 50 4b 01 02; bits above the requested width are
  // dropped.
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// A directory record; with `zip64`, its sizes and offset are in the extra field.
std::string Record(std::uint64_t offset, std::uint64_t compressed, std::uint64_t size, bool zip64) {
  const std::string name = "name.bin";
  // The literal is split because "\x00abcd" would read the letters as more hex digits, and the
  // length 8 is given because of the zero bytes. A reader has to step over this field by its size
  // to reach the one added next.
  std::string extra(
      "\x09\x00\x04\x00"
      "abcd",
      8);  // another field first
  // Field 1 with 24 bytes of data: the uncompressed size, the compressed size and the offset, 8
  // bytes each. The fixed part below has the compressed size first.
  if (zip64) extra += Le(1, 2) + Le(24, 2) + Le(size, 8) + Le(compressed, 8) + Le(offset, 8);
  const std::uint32_t marker = 0xFFFFFFFF;
  // The fixed part takes 46 bytes, followed by name, extra field and comment: 46 + 8 + 8 + 3 = 65,
  // or 93 with the 28 bytes of the ZIP64 field.
  return Le(0x02014b50, 4) + std::string(16, '\0') + Le(zip64 ? marker : compressed, 4) +
         Le(zip64 ? marker : size, 4) + Le(name.size(), 2) + Le(extra.size(), 2) + Le(3, 2) +
         std::string(8, '\0') + Le(zip64 ? marker : offset, 4) + name + extra + "cmt";
}

TEST(ReadRecordLayout, ReadsSizesAndOffsetsPlainAndFromTheZip64Field) {
  for (bool zip64 : {false, true}) {
    // The ZIP64 value needs more than 32 bits, so a truncated read can't match, and the offsets
    // +1, +2 and +3 reveal swapped fields.
    const std::uint64_t big = zip64 ? 0x123456789ull : 0x1234;
    const std::string record = Record(big + 1, big + 2, big + 3, zip64);
    testing::MemoryFile::Log log;
    PackageFile file(std::make_unique<testing::MemoryFile>("stub" + record + "after", log));
    const std::optional<RecordLayout> layout = ReadRecordLayout(file, 4);
    ASSERT_TRUE(layout.has_value()) << zip64;
    EXPECT_EQ(layout->local_header_offset, big + 1);
    EXPECT_EQ(layout->compressed_size, big + 2);
    EXPECT_EQ(layout->uncompressed_size, big + 3);
    EXPECT_EQ(layout->name_size, 8u);
    EXPECT_EQ(layout->record_size, record.size());
    EXPECT_FALSE(ReadRecordLayout(file, 5).has_value()) << "no record there";
  }
}

TEST(LocateCentralDirectory, FindsTheDirectoryBehindAStub) {
  const std::string directory = Record(0, 0, 0, false);
  // The 5-byte comment puts this end record 27 bytes before the end of the file instead of 22.
  const std::string end = Le(0x06054b50, 4) + std::string(4, '\0') + Le(1, 2) + Le(1, 2) +
                          Le(directory.size(), 4) + Le(30, 4) + Le(5, 2) + "hello";
  const std::string stub = "MZ...";
  const std::string package = stub + std::string(30, 'd') + directory + end;
  testing::MemoryFile::Log log;
  PackageFile file(std::make_unique<testing::MemoryFile>(package, log));
  const std::optional<DirectoryBounds> bounds = LocateCentralDirectory(file);
  ASSERT_TRUE(bounds.has_value());
  // The end record starts at 5 + 30 + 65 = 100; less the directory's 65 bytes that is 35, while
  // the recorded offset is 30, which leaves 5 bytes in front. The bounds keep the archive's own
  // offsets, without the stub.
  EXPECT_EQ(bounds->bytes_before, stub.size());
  EXPECT_EQ(bounds->start, 30u);
  EXPECT_EQ(bounds->end, 30u + directory.size());

  PackageFile none(std::make_unique<testing::MemoryFile>(std::string(100, 'x'), log));
  EXPECT_FALSE(LocateCentralDirectory(none).has_value());
}

}  // namespace
}  // namespace addon
