// Every way of reading an entry goes through one choice of its byte source:
// each entry below is read as the package reader's current entry, by position
// from the offset the reader located, and (where the pipeline takes it)
// through the pipeline, all from one package and one reader each, entry
// after entry; every way must end as the table says.
#include "archive/entry_source.h"

#include <gtest/gtest.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "archive/entry_pipeline.h"
#include "archive/positioned_entry.h"
#include "archive/stored_bytes.h"
#include "archive/unzipper.h"
#include "archive/zip_crypto_entry.h"
#include "memory_file.h"
#include "stored_bytes.h"
#include "zip_builder.h"

namespace addon {
namespace {

using testing::Deflated;
using testing::Encrypted;

constexpr char kPassword[] = "secret";
constexpr std::size_t kLargestPiece = 1u << 30;

struct SourceCase {
  const char* what;
  testing::ZipEntry entry;
  int opened;  // what opening gives, every way
  bool piped;  // whether the pipeline takes it
};

// A package's bytes in a string, read by position.
class StringReads final : public PackageReads {
 public:
  explicit StringReads(const std::string& bytes) : bytes_(bytes) {}
  std::size_t ReadAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
    if (offset >= bytes_.size()) return 0;
    const std::size_t count = std::min<std::size_t>(size, bytes_.size() - offset);
    std::memcpy(out, bytes_.data() + offset, count);
    return count;
  }

 private:
  const std::string& bytes_;
};

const std::string kText = "the same text, read every way, and again: the same text\n";

const std::vector<SourceCase>& Cases() {
  static const std::vector<SourceCase> cases = {
      {"stored", {"stored", kText}, UNZ_OK, true},
      {"deflated", {"deflated", kText, Z_DEFLATED, {}, 0x5A2C6000, Deflated(kText)}, UNZ_OK, true},
      {"stored under ZipCrypto",
       {"stored-zc", kText, 0, {}, 0x5A2C6000, Encrypted(kPassword, kText), 1},
       UNZ_OK,
       true},
      {"deflated under ZipCrypto",
       {"deflated-zc", kText, Z_DEFLATED, {}, 0x5A2C6000, Encrypted(kPassword, Deflated(kText)), 1},
       UNZ_OK,
       true},
      // Fewer stored bytes than the encryption header takes.
      {"ZipCrypto without room for its header",
       {"short-zc", "x", 0, {}, 0x5A2C6000, std::string("abcde"), 1},
       UNZ_INTERNALERROR,
       true},
      {"a method that isn't read", {"method-12", kText, 12}, UNZ_BADZIPFILE, false},
      {"ZipCrypto over a method that isn't read",
       {"method-12-zc", kText, 12, {}, 0x5A2C6000, Encrypted(kPassword, kText), 1},
       UNZ_BADZIPFILE,
       false},
      // WinZip AES's method without its extra field: read by position,
      // never by the unzip library, and refused as an unreadable method.
      {"method 99 without its AES field", {"method-99", kText, kAesMethod}, UNZ_BADZIPFILE, false},
  };
  return cases;
}

const std::string& Package() {
  static const std::string package = [] {
    std::vector<testing::ZipEntry> entries;
    for (const SourceCase& c : Cases()) entries.push_back(c.entry);
    return testing::MakeZip(entries);
  }();
  return package;
}

// How one way of reading ended: the opening's code, then the bytes and the
// close's code of an entry that opened.
struct Ending {
  int opened = 0;
  std::string bytes;
  int closed = 0;
};

std::string Describe(const Ending& ending) {
  return "opened " + std::to_string(ending.opened) + ", " + std::to_string(ending.bytes.size()) +
         " bytes, closed " + std::to_string(ending.closed);
}

Ending ReadToEnd(int opened, EntryDataReader& data) {
  Ending ending{opened, "", 0};
  if (opened != UNZ_OK) return ending;
  for (;;) {
    const unsigned char* piece = nullptr;
    const int got = data.ReadInPlace(piece, kLargestPiece);
    if (got <= 0) {
      ending.closed = got < 0 ? got : data.Close();
      return ending;
    }
    ending.bytes.append(reinterpret_cast<const char*>(piece), static_cast<std::size_t>(got));
  }
}

Ending Expected(const SourceCase& c) {
  if (c.opened != UNZ_OK) return {c.opened, "", 0};
  return {UNZ_OK, c.entry.data, UNZ_OK};
}

TEST(EntrySource, EveryWayOfReadingAnEntryEndsAlike) {
  testing::MemoryFile::Log log;
  Unzipper reader(std::make_unique<testing::MemoryFile>(Package(), log), kPassword);
  const std::vector<ArchiveEntry> entries = reader.ListEntries();
  ASSERT_EQ(entries.size(), Cases().size());
  PositionedEntry positioned(reader.shared_reads(), kWholeEntryLimit);

  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SourceCase& c = Cases()[i];
    const ArchiveEntry& entry = entries[i];
    SCOPED_TRACE(c.what);
    const std::string expected = Describe(Expected(c));

    ASSERT_TRUE(reader.GoToEntry(entry));
    std::uint64_t data_offset = 0;
    ASSERT_EQ(reader.LocateEntryData(entry, data_offset), UNZ_OK);
    // The offset is where the reader's own look found the data: just past
    // the local header and the name.
    if (c.piped) {
      EXPECT_EQ(data_offset, entry.local_header_offset + kLocalHeaderSize + entry.name.size());
    }

    EXPECT_EQ(Describe(ReadToEnd(reader.OpenEntry(entry), reader.entry_data())), expected)
        << "as the current entry";
    EXPECT_EQ(
        Describe(ReadToEnd(positioned.Open(entry, data_offset, kPassword), positioned.data())),
        expected)
        << "by position";

    EXPECT_EQ(PipesEntry(entry), c.piped);
    if (!c.piped) continue;
    for (const unsigned helpers : {0u, 2u}) {
      std::stringbuf file;
      const PipedEntry piped = PipeEntryData(
          reader.shared_reads(), entry, data_offset, kPassword, file, [] { return false; },
          helpers);
      Ending ending{UNZ_OK, file.str(), UNZ_OK};
      if (piped.kind == PipedEntry::Kind::kOpenFailed) ending = {piped.code, "", 0};
      if (piped.kind == PipedEntry::Kind::kReadFailed) ending.closed = piped.code;
      if (piped.kind == PipedEntry::Kind::kCheckFailed) ending.closed = piped.code;
      EXPECT_NE(static_cast<int>(piped.kind), static_cast<int>(PipedEntry::Kind::kStopped));
      EXPECT_EQ(Describe(ending), expected) << "piped, " << helpers << " helpers";
    }
  }
}

// The source a way of reading can't have: nothing to read, and a code.
TEST(EntrySource, RefusesWhatAWayOfReadingCannotTake) {
  const std::string package(64, 'p');
  StringReads reads(package);
  EntrySource source(reads);  // no current entry
  ArchiveEntry aes;
  aes.method = kAesMethod;
  aes.compressed_size = 40;
  ArchiveEntry plain;
  plain.compressed_size = 10;

  const SelectedBytes piped_aes = source.Select(aes, ReadingMode::kPiped, 0, kPassword);
  EXPECT_EQ(piped_aes.bytes, nullptr);
  EXPECT_EQ(piped_aes.code, UNZ_PARAMERROR);
  const SelectedBytes no_current = source.Select(plain, ReadingMode::kCurrentEntry, 0, kPassword);
  EXPECT_EQ(no_current.bytes, nullptr);
  EXPECT_EQ(no_current.code, UNZ_PARAMERROR);
}

// The one read by position under every source: a read that comes short
// delivers what it got and then fails, until the next entry starts it again.
TEST(PositionedBytes, AShortReadFailsAfterItsBytesUntilStartedAgain) {
  const std::string package = "0123456789";
  StringReads reads(package);
  PositionedBytes bytes(reads);
  unsigned char buffer[16] = {};

  bytes.Start(6);
  ASSERT_EQ(bytes.Read(buffer, sizeof buffer), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "6789");
  EXPECT_EQ(bytes.Read(buffer, sizeof buffer), UNZ_ERRNO);
  EXPECT_EQ(bytes.Read(buffer, 1), UNZ_ERRNO);  // within the file or not

  bytes.Start(2);
  ASSERT_EQ(bytes.Read(buffer, 3), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "234");
  EXPECT_EQ(bytes.position(), 5u);
  bytes.Start(10);
  EXPECT_EQ(bytes.Read(buffer, 1), UNZ_ERRNO);  // nothing at the end
}

// ZipCrypto's bytes are handed out only decrypted, so none without keys
// (never started, or closed, which wipes them), and every start keys the
// cipher afresh.
TEST(ZipCryptoEntryBytes, DecryptsWithFreshKeysAndHandsOutNothingWithout) {
  const std::string stored = Encrypted(kPassword, kText);
  struct Memory final : StoredBytes {
    explicit Memory(const std::string& bytes) : bytes(bytes) {}
    int Open() override {
      at = 0;
      return UNZ_OK;
    }
    int Read(unsigned char* buffer, unsigned size) override {
      const std::size_t count = std::min<std::size_t>(size, bytes.size() - at);
      std::memcpy(buffer, bytes.data() + at, count);
      at += count;
      return static_cast<int>(count);
    }
    int Close() override { return UNZ_OK; }
    const std::string& bytes;
    std::size_t at = 0;
  } memory(stored);
  ArchiveEntry entry;
  entry.flags = 1;
  entry.compressed_size = stored.size();
  ZipCryptoEntryBytes bytes;
  std::string buffer(stored.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(buffer.data());

  EXPECT_EQ(bytes.Read(out, 4), UNZ_PARAMERROR);
  for (int round = 0; round < 2; ++round) {
    bytes.Start(memory, entry, kPassword, false);
    ASSERT_EQ(bytes.Open(), UNZ_OK);
    const int got = bytes.Read(out, static_cast<unsigned>(buffer.size()));
    ASSERT_EQ(got, static_cast<int>(kText.size()));
    EXPECT_EQ(buffer.substr(0, kText.size()), kText) << "round " << round;
    bytes.Close();
    EXPECT_EQ(bytes.Read(out, 4), UNZ_PARAMERROR);
  }
  EXPECT_EQ(DecryptedEntry(entry).compressed_size, kText.size());
  EXPECT_FALSE(DecryptedEntry(entry).encrypted());
}

}  // namespace
}  // namespace addon
