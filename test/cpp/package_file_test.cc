#include "archive/package_file.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_file.h"

namespace addon {
namespace {

using testing::MemoryFile;
using testing::PatternBytes;

constexpr std::size_t kWindow = PackageFile::kWindowSize;

struct Cache {
  explicit Cache(std::size_t size) : bytes(PatternBytes(size)) {
    file = std::make_unique<PackageFile>(std::make_unique<MemoryFile>(bytes, log));
  }
  std::string Read(std::uint64_t offset, std::size_t size) {
    std::string out(size, '\0');
    out.resize(file->ReadAt(offset, reinterpret_cast<unsigned char*>(out.data()), size));
    return out;
  }
  std::string Expected(std::uint64_t offset, std::size_t size) const {
    return offset >= bytes.size() ? std::string() : bytes.substr(offset, size);
  }

  std::string bytes;
  MemoryFile::Log log;
  std::unique_ptr<PackageFile> file;
};

TEST(PackageFile, ReadsTheRightBytesAndReachesTheFileOnlyForNewWindows) {
  // [offset, size, reads of the file after this one, counted from the start]
  const struct {
    std::uint64_t offset;
    std::size_t size;
    int reads;
  } steps[] = {
      {3 * kWindow + 1000, 46, 1},   // the directory, near the end
      {3 * kWindow + 1046, 300, 1},  // the next record: the same window
      {10, 30, 2},                   // an entry's data: the second window
      {3 * kWindow + 2000, 46, 2},   // back to the directory: still there
      {40, 5000, 2},                 // and back to the data
      {kWindow + 10, 30, 3},         // past the data window: the one used least goes
      {3 * kWindow + 1100, 10, 4},   // the directory again, read anew
      {2 * kWindow, 20, 5},          // across a window's end: the rest from a new window
  };
  Cache cache(4 * kWindow);
  for (const auto& step : steps) {
    EXPECT_EQ(cache.Read(step.offset, step.size), cache.Expected(step.offset, step.size))
        << step.offset;
    EXPECT_EQ(cache.log.reads, step.reads) << step.offset;
  }
}

TEST(PackageFile, ASearchBackwardsFromTheEndReachesTheFileOnce) {
  // As the unzip library looks for the directory's end records: pieces of
  // 1 KiB and 4 bytes, each 1 KiB before the last, up to 64 KiB back.
  Cache cache(4 * kWindow);
  for (std::uint64_t back = 1024; back <= 64 * 1024; back += 1024) {
    EXPECT_EQ(cache.Read(4 * kWindow - back, 1028), cache.Expected(4 * kWindow - back, 1028));
  }
  EXPECT_EQ(cache.log.reads, 1);
}

TEST(PackageFile, StopsAtTheEndOfTheFile) {
  Cache cache(kWindow + 100);
  EXPECT_EQ(cache.Read(kWindow + 90, 50), cache.Expected(kWindow + 90, 10));
  EXPECT_EQ(cache.Read(kWindow + 100, 10), "");
  EXPECT_EQ(cache.Read(5 * kWindow, 10), "");
  EXPECT_EQ(cache.Read(0, 2 * kWindow).size(), kWindow + 100);
  EXPECT_FALSE(cache.file->failed());
}

TEST(PackageFile, AReadErrorEndsTheReadAndIsRemembered) {
  Cache cache(3 * kWindow);
  EXPECT_EQ(cache.Read(0, 10), cache.Expected(0, 10));
  cache.log.fail_from = kWindow + 10;
  // The first 50 bytes come from the window in hand; the next window fails.
  EXPECT_EQ(cache.Read(kWindow - 50, 100), cache.Expected(kWindow - 50, 50));
  EXPECT_TRUE(cache.file->failed());
  EXPECT_EQ(cache.Read(0, 100), cache.Expected(0, 100));  // still in hand
}

TEST(PackageFile, GivesTheUnzipLibraryItsOwnPosition) {
  Cache cache(2 * kWindow);
  zlib_filefunc64_def functions;
  cache.file->FillFileFunctions(functions);
  voidpf stream = functions.zopen64_file(functions.opaque, "ignored",
                                         ZLIB_FILEFUNC_MODE_READ | ZLIB_FILEFUNC_MODE_EXISTING);
  ASSERT_EQ(stream, cache.file.get());
  EXPECT_EQ(functions.zopen64_file(functions.opaque, "x", ZLIB_FILEFUNC_MODE_CREATE), nullptr);

  std::string got(22, '\0');
  const auto back22 = static_cast<ZPOS64_T>(-22);
  ASSERT_EQ(functions.zseek64_file(functions.opaque, stream, back22, ZLIB_FILEFUNC_SEEK_END), 0);
  EXPECT_EQ(functions.ztell64_file(functions.opaque, stream), 2 * kWindow - 22);
  EXPECT_EQ(functions.zread_file(functions.opaque, stream, got.data(), 22), 22u);
  EXPECT_EQ(got, cache.Expected(2 * kWindow - 22, 22));
  EXPECT_EQ(functions.ztell64_file(functions.opaque, stream), 2 * kWindow);

  cache.Read(5, 5);  // another reader's read does not move the library's position
  ASSERT_EQ(functions.zseek64_file(functions.opaque, stream, static_cast<ZPOS64_T>(-10),
                                   ZLIB_FILEFUNC_SEEK_CUR),
            0);
  EXPECT_EQ(functions.ztell64_file(functions.opaque, stream), 2 * kWindow - 10);
  EXPECT_EQ(functions.zread_file(functions.opaque, stream, got.data(), 22), 10u);

  ASSERT_EQ(functions.zseek64_file(functions.opaque, stream, 3, ZLIB_FILEFUNC_SEEK_SET), 0);
  EXPECT_EQ(functions.zseek64_file(functions.opaque, stream, static_cast<ZPOS64_T>(-4),
                                   ZLIB_FILEFUNC_SEEK_CUR),
            -1)
      << "a position before the start";
  EXPECT_EQ(functions.zseek64_file(functions.opaque, stream, 0, 7), -1) << "no such origin";
  EXPECT_EQ(functions.zerror_file(functions.opaque, stream), 0);
  EXPECT_EQ(functions.zclose_file(functions.opaque, stream), 0);
  EXPECT_EQ(cache.Read(0, 4), cache.Expected(0, 4)) << "closing leaves the file open";
}

}  // namespace
}  // namespace addon

namespace addon {
namespace {

TEST(PackageFile, AHeldRangeIsReadOnceAndALargeReadGoesStraightToTheFile) {
  Cache cache(4 * kWindow);
  ASSERT_TRUE(cache.file->Hold(3 * kWindow + 10, 5000));
  EXPECT_EQ(cache.log.reads, 1);
  // Inside the held bytes: in place, and copied, without reaching the file.
  const unsigned char* held = cache.file->HeldAt(3 * kWindow + 100, 46);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(held), 46),
            cache.Expected(3 * kWindow + 100, 46));
  EXPECT_EQ(cache.Read(3 * kWindow + 4000, 1010), cache.Expected(3 * kWindow + 4000, 1010));
  EXPECT_EQ(cache.log.reads, 1);
  // Not all held: nothing in place, and the read goes through a window.
  EXPECT_EQ(cache.file->HeldAt(3 * kWindow + 4000, 1011), nullptr);
  EXPECT_EQ(cache.file->HeldAt(3 * kWindow + 9, 10), nullptr);
  EXPECT_EQ(cache.Read(3 * kWindow + 4000, 1011), cache.Expected(3 * kWindow + 4000, 1011));
  EXPECT_EQ(cache.log.reads, 2);
  // A window's worth or more: one read of the file, whatever its size.
  EXPECT_EQ(cache.Read(100, 2 * kWindow + 7), cache.Expected(100, 2 * kWindow + 7));
  EXPECT_EQ(cache.log.reads, 3);
  // One that starts inside a window: the window's bytes, then the rest in
  // one read (an entry's data right after its local header, say).
  EXPECT_EQ(cache.Read(10, 30), cache.Expected(10, 30));
  EXPECT_EQ(cache.log.reads, 4);
  EXPECT_EQ(cache.Read(20, 3 * kWindow), cache.Expected(20, 3 * kWindow));
  EXPECT_EQ(cache.log.reads, 5);
  // A range past the end of the file is not held.
  EXPECT_FALSE(cache.file->Hold(4 * kWindow - 10, 11));
}

}  // namespace
}  // namespace addon
