/*
 * Checks how EntryDataReader turns the stored bytes of a ZIP entry into its data, and where it
 * reports damage. MemoryBytes plays the stored side, EntryFor describes an entry that matches its
 * data, and ReadAll drains the reader and closes it, keeping the last read code and the close code
 * apart. Many tests run twice, with kWholeEntryLimit and with a limit of 0, because small entries
 * are read whole at the opening and others are streamed, and both ways must give the same result.
 * Tests bend single fields of the entry or bytes of the data to produce each kind of damage.
 */
#include "archive/entry_data_reader.h"

#include <gtest/gtest.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "stored_bytes.h"

namespace addon {
namespace {

// Stored bytes from memory, handed out in pieces of at most `piece` bytes,
// failing with `failure` once `fail_at` bytes have been handed out.
class MemoryBytes final : public StoredBytes {
 public:
  explicit MemoryBytes(std::string bytes) : bytes_(std::move(bytes)) {}

  int Open() override {
    // Counted even when the opening is set to fail, so a test can tell a refused opening from one
    // never tried.
    ++opens;
    // Starts over, which lets one object be opened again for a second pass.
    at_ = 0;
    return open_result;
  }
  int Read(unsigned char* buffer, unsigned size) override {
    // Tested before anything is copied, so once the position reaches fail_at each further read
    // fails too. The default is the largest size_t, which no position here reaches.
    if (at_ >= fail_at) return failure;
    // The smallest of four limits: what was asked, one piece, what is left, and what may still go
    // out before the failure. With fail_at at 5000 and large requests, five reads give 1000 bytes
    // each and the sixth fails. At the end of the bytes the count is 0, which means the end of the
    // data.
    const std::size_t count =
        std::min<std::size_t>({size, piece, bytes_.size() - at_, fail_at - at_});
    std::memcpy(buffer, bytes_.data() + at_, count);
    at_ += count;
    return static_cast<int>(count);
  }
  int Close() override {
    ++closes;
    return UNZ_OK;
  }
  std::size_t handed_out() const { return at_; }

  int open_result = UNZ_OK;
  // Smaller than the buffers used below, so the reader must cope with reads that return less than
  // it asked for.
  std::size_t piece = 1000;
  std::size_t fail_at = static_cast<std::size_t>(-1);
  int failure = UNZ_ERRNO;
  int opens = 0;
  int closes = 0;

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

using testing::Deflated;
using testing::Encrypted;

std::uint32_t Crc(const std::string& bytes) {
  return static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The CRC and the uncompressed size describe the plain data, the compressed size everything
// stored, an encryption header included. Bit 0 of the flags marks encryption. Tests that need a
// false entry change a field of the result.
ArchiveEntry EntryFor(const std::string& plain, const std::string& stored, int method,
                      bool encrypted) {
  ArchiveEntry entry;
  entry.name = "e";
  entry.method = static_cast<std::uint16_t>(method);
  entry.flags = encrypted ? 1 : 0;
  entry.crc = Crc(plain);
  entry.compressed_size = stored.size();
  entry.uncompressed_size = plain.size();
  return entry;
}

// Keeps the two places where a fault can show apart: the read that ended the loop, and the close.
struct Outcome {
  std::string data;
  int last = 0;  // the read that ended the loop: 0 or a failure
  int closed = 0;
};

Outcome ReadAll(EntryDataReader& reader, unsigned piece = 8192) {
  Outcome outcome;
  std::vector<unsigned char> buffer(piece);
  for (;;) {
    const int got = reader.Read(buffer.data(), piece);
    // Failure codes are negative and 0 is the end, so both stop the loop; data gathered before a
    // failure stays in the outcome.
    if (got <= 0) {
      outcome.last = got;
      break;
    }
    outcome.data.append(reinterpret_cast<const char*>(buffer.data()), got);
  }
  // Closed after a failed read as well, since the tests also fix what the close returns then.
  outcome.closed = reader.Close();
  return outcome;
}

// The loop stops with the first line that reaches 300,000 bytes, so the text may be slightly
// longer. The numbers repeat after 1,000 lines, or 8,890 bytes, which gives deflate matches to
// find.
const std::string kText = [] {
  std::string text;
  for (int i = 0; text.size() < 300000; ++i)
    text += "line " + std::to_string(i * 7919 % 1000) + "\n";
  return text;
}();

TEST(EntryDataReader, ReadsStoredDeflatedAndEncryptedEntries) {
  const std::string deflated = Deflated(kText);
  // [description, stored bytes, method, encrypted, password given]
  const struct {
    const char* description;
    std::string stored;
    int method;
    bool encrypted;
    std::string password;
  } cases[] = {
      {"stored", kText, 0, false, ""},
      {"deflated", deflated, Z_DEFLATED, false, "ignored"},
      {"encrypted, stored", Encrypted("secret", kText), 0, true, "secret"},
      {"encrypted, deflated", Encrypted("secret", deflated), Z_DEFLATED, true, "secret"},
      {"the password ends at a zero byte", Encrypted("se", kText), 0, true,
       std::string("se\0cret", 7)},
      {"empty, deflated", Deflated(""), Z_DEFLATED, false, ""},
  };
  for (const auto& c : cases) {
    // Mixing a literal and a string makes the conditional produce a temporary std::string, which
    // the reference keeps alive for the rest of the iteration. The rfind at position 0 asks
    // whether the description starts with "empty".
    const std::string& plain = std::string(c.description).rfind("empty", 0) == 0 ? "" : kText;
    MemoryBytes bytes(c.stored);
    EntryDataReader reader;
    ASSERT_EQ(reader.Open(bytes, EntryFor(plain, c.stored, c.method, c.encrypted), c.password),
              UNZ_OK)
        << c.description;
    for (unsigned piece : {8192u, 1u << 20}) {
      // The first round uses the opening above. The second opens the same bytes again with the
      // same reader after its close, and its 1 MiB buffer is larger than the whole text.
      if (piece != 8192u) {
        ASSERT_EQ(reader.Open(bytes, EntryFor(plain, c.stored, c.method, c.encrypted), c.password),
                  UNZ_OK);
      }
      const Outcome outcome = ReadAll(reader, piece);
      EXPECT_EQ(outcome.last, 0) << c.description;
      // Compared inside EXPECT_TRUE, because EXPECT_EQ would print both texts of 300,000 bytes on
      // a mismatch.
      EXPECT_TRUE(outcome.data == plain) << c.description << ", pieces of " << piece;
      EXPECT_EQ(outcome.closed, UNZ_OK) << c.description;
    }
    EXPECT_EQ(bytes.opens, bytes.closes) << c.description;
  }
}

// Damage shows in one of two places. What stops the inflating ends the reads with a zlib code, and
// the close then returns UNZ_OK. What leaves readable bytes of the wrong content or number ends
// the reads with 0, and the close returns UNZ_CRCERROR. A wrong password falls on either side: the
// garbage it yields is no deflate stream, but as a stored entry it has the right length and only
// the CRC tells.
TEST(EntryDataReader, ReportsDamageWhereItShows) {
  const std::string deflated = Deflated(kText);
  ArchiveEntry plain_entry = EntryFor(kText, deflated, Z_DEFLATED, false);
  // [description, stored bytes, entry, password, the read that ends, the close]
  struct Case {
    const char* description;
    std::string stored;
    ArchiveEntry entry;
    std::string password;
    int last;
    int closed;
    // 0 stands for a count that isn't compared exactly; the check further down then only asks for
    // less than the full text.
    std::size_t delivered;
  };
  ArchiveEntry longer = EntryFor(kText, kText, 0, false);
  longer.uncompressed_size += 1;  // declares more than the data holds
  ArchiveEntry shorter = EntryFor(kText, kText, 0, false);
  shorter.uncompressed_size -= 1;  // declares less: the rest is not handed out
  ArchiveEntry bad_crc = EntryFor(kText, deflated, Z_DEFLATED, false);
  bad_crc.crc ^= 1;
  // Here the stored bytes are intact and only the declared size is halved; the case before it cuts
  // the bytes and leaves the size alone.
  ArchiveEntry cut = plain_entry;
  cut.compressed_size = deflated.size() / 2;
  const Case cases[] = {
      {"a stored size that lies high", kText, longer, "", 0, UNZ_CRCERROR, kText.size()},
      {"a stored size that lies low", kText, shorter, "", 0, UNZ_CRCERROR, kText.size() - 1},
      {"a CRC that does not match", deflated, bad_crc, "", 0, UNZ_CRCERROR, kText.size()},
      {"a deflate stream cut short", deflated.substr(0, deflated.size() / 2), plain_entry, "",
       Z_BUF_ERROR, UNZ_OK, 0},
      {"a compressed size that ends the stream early", deflated, cut, "", Z_BUF_ERROR, UNZ_OK, 0},
      {"a wrong password, deflated", Encrypted("right", deflated),
       EntryFor(kText, Encrypted("right", deflated), Z_DEFLATED, true), "wrong", Z_DATA_ERROR,
       UNZ_OK, 0},
      {"a wrong password, stored", Encrypted("right", kText),
       EntryFor(kText, Encrypted("right", kText), 0, true), "wrong", 0, UNZ_CRCERROR, kText.size()},
  };
  for (const Case& c : cases) {
    MemoryBytes bytes(c.stored);
    EntryDataReader reader;
    // Even the wrong passwords open, because this reader wasn't asked to test the check byte.
    ASSERT_EQ(reader.Open(bytes, c.entry, c.password), UNZ_OK) << c.description;
    const Outcome outcome = ReadAll(reader);
    EXPECT_EQ(outcome.last, c.last) << c.description;
    EXPECT_EQ(outcome.closed, c.closed) << c.description;
    if (c.delivered != 0) {
      EXPECT_EQ(outcome.data.size(), c.delivered) << c.description;
    }
    if (c.last != 0) {
      EXPECT_LT(outcome.data.size(), kText.size()) << c.description;
    }
  }
}

TEST(EntryDataReader, TestsTheCheckByteOnlyWhenAsked) {
  const std::string deflated = Deflated(kText);
  // The check byte of an encryption header is normally the top byte of the CRC.
  const auto crc_byte = static_cast<unsigned char>(Crc(kText) >> 24);
  constexpr std::uint32_t kDateTime = 0x5A3B7C1Du;  // its time's high byte: 0x7C
  // [description, header's check byte, general-purpose flags, password, asked, opened]
  struct Case {
    const char* description;
    unsigned char check_byte;
    // 1 marks an encrypted entry. 8 says that CRC and sizes follow the data, so the header was
    // written before the CRC was known and its check byte comes from the entry's time instead.
    std::uint16_t flags;
    const char* password;
    bool asked;
    int opened;
  };
  // The case expecting the CRC's byte to be refused must not hold 0x7C by coincidence, so it
  // switches to 0x7D if the CRC happens to start with that byte.
  const Case cases[] = {
      {"the right password", crc_byte, 1, "right", true, UNZ_OK},
      {"a wrong password", crc_byte, 1, "wrong", true, kZipCryptoWrongPassword},
      {"a header whose byte is not the CRC's", static_cast<unsigned char>(crc_byte ^ 1), 1, "right",
       true, kZipCryptoWrongPassword},
      {"sizes after the data: the time's byte", 0x7C, 1 | 8, "right", true, UNZ_OK},
      {"sizes after the data: the CRC's byte is not it",
       static_cast<unsigned char>(crc_byte == 0x7C ? 0x7D : crc_byte), 1 | 8, "right", true,
       kZipCryptoWrongPassword},
      {"a wrong password, not asked", crc_byte, 1, "wrong", false, UNZ_OK},
  };
  for (const Case& c : cases) {
    const std::string stored = Encrypted("right", deflated, c.check_byte);
    ArchiveEntry entry = EntryFor(kText, stored, Z_DEFLATED, true);
    // Replaces the flags EntryFor set, so each case has to include the encryption bit itself.
    entry.flags = c.flags;
    entry.dos_date_time = kDateTime;
    MemoryBytes bytes(stored);
    EntryDataReader reader;
    // Set before the opening, which is where the check byte is read and a wrong password refused.
    reader.CheckPasswordByte(c.asked);
    ASSERT_EQ(reader.Open(bytes, entry, c.password), c.opened) << c.description;
    // A wrong password that wasn't tested opens as well, but its data is garbage, so only the
    // right one is read through.
    if (c.opened == UNZ_OK && std::string(c.password) == "right") {
      const Outcome outcome = ReadAll(reader);
      EXPECT_EQ(outcome.data, kText) << c.description;
      EXPECT_EQ(outcome.closed, UNZ_OK) << c.description;
    }
  }
}

TEST(EntryDataReader, AFailedReadIsRepeatedAndClosesWithoutACrcVerdict) {
  // A stored entry read whole, and one that streams.
  for (const std::uint64_t limit : {kWholeEntryLimit, std::uint64_t{0}}) {
    MemoryBytes bytes(kText);
    // The failure lies inside the entry. The reader that takes everything at the opening meets it
    // there, yet must still open, hand out the 5,000 good bytes and only then report it, as the
    // streaming one does.
    bytes.fail_at = 5000;
    bytes.failure = UNZ_ERRNO;
    EntryDataReader reader(limit);
    ASSERT_EQ(reader.Open(bytes, EntryFor(kText, kText, 0, false), ""), UNZ_OK);
    const Outcome outcome = ReadAll(reader, 4096);
    EXPECT_EQ(outcome.last, UNZ_ERRNO) << limit;
    // Every byte before the failure, and then the failure.
    EXPECT_EQ(outcome.data, kText.substr(0, 5000)) << limit;
    // The read has already reported the failure, so the close doesn't add a CRC error for the part
    // that never came.
    EXPECT_EQ(outcome.closed, UNZ_OK) << limit;
    unsigned char byte;
    EXPECT_EQ(reader.Read(&byte, 1), UNZ_PARAMERROR) << "closed";
    EXPECT_EQ(reader.Close(), UNZ_PARAMERROR);
  }
}

TEST(EntryDataReader, RefusesWhatItCannotOpen) {
  // [description, stored bytes, method, encrypted, open result of the bytes, result, bytes opened]
  const struct {
    const char* description;
    std::string stored;
    int method;
    bool encrypted;
    int open_result;
    int expected;
    // An unsupported method is refused before the stored bytes are touched, hence 0. The short
    // header can only be found by reading, so those bytes have been opened once.
    int opens;
  } cases[] = {
      {"a method other than 0 and 8", kText, 12, false, UNZ_OK, UNZ_BADZIPFILE, 0},
      {"an encryption header cut short", "short", 0, true, UNZ_OK, UNZ_INTERNALERROR, 1},
      {"the stored bytes fail to open", kText, 0, false, UNZ_BADZIPFILE, UNZ_BADZIPFILE, 1},
  };
  for (const auto& c : cases) {
    MemoryBytes bytes(c.stored);
    bytes.open_result = c.open_result;
    EntryDataReader reader;
    EXPECT_EQ(reader.Open(bytes, EntryFor(kText, c.stored, c.method, c.encrypted), ""), c.expected)
        << c.description;
    EXPECT_EQ(bytes.opens, c.opens) << c.description;
    // Bytes that opened must be closed again even when the entry is refused. Bytes whose own
    // opening failed must not be closed.
    EXPECT_EQ(bytes.closes, c.open_result == UNZ_OK ? c.opens : 0) << c.description;
    unsigned char byte;
    // A refused opening leaves the reader closed, so reads give the same code as after a close.
    EXPECT_EQ(reader.Read(&byte, 1), UNZ_PARAMERROR) << c.description;
  }
}

TEST(EntryDataReader, OpeningAnotherEntryClosesTheFirstAndDropsItsVerdict) {
  MemoryBytes first(kText);
  MemoryBytes second("two");
  ArchiveEntry bad = EntryFor(kText, kText, 0, false);
  // Closing this entry after reading it to its end would give UNZ_CRCERROR; the second opening
  // must neither return that nor pass it to the next close.
  bad.crc ^= 1;
  EntryDataReader reader;
  ASSERT_EQ(reader.Open(first, bad, ""), UNZ_OK);
  unsigned char buffer[10];
  ASSERT_EQ(reader.Read(buffer, sizeof buffer), 10);
  ASSERT_EQ(reader.Open(second, EntryFor("two", "two", 0, false), ""), UNZ_OK);
  // The reader closes the first bytes itself, and just once.
  EXPECT_EQ(first.closes, 1);
  const Outcome outcome = ReadAll(reader);
  EXPECT_EQ(outcome.data, "two");
  EXPECT_EQ(outcome.closed, UNZ_OK);
}

// Deflated entries below the limit are inflated whole; whatever that path
// makes of an entry, the result must be what zlib's stream path makes of it,
// to the byte, the code and the close.
void ExpectSameAsStreamPath(const std::string& stored, const ArchiveEntry& entry,
                            const std::string& password, std::size_t fail_at,
                            const std::string& description) {
  // Each reader gets its own bytes, because MemoryBytes keeps a read position that two readers
  // would disturb.
  MemoryBytes whole_bytes(stored);
  MemoryBytes stream_bytes(stored);
  whole_bytes.fail_at = stream_bytes.fail_at = fail_at;
  EntryDataReader whole;
  // A limit of 0 keeps every entry on the streaming path, which makes this reader the reference.
  EntryDataReader streamed(0);
  const int whole_opened = whole.Open(whole_bytes, entry, password);
  ASSERT_EQ(whole_opened, streamed.Open(stream_bytes, entry, password)) << description;
  // Both refused with the same code, so there is nothing to read.
  if (whole_opened != UNZ_OK) return;
  const Outcome a = ReadAll(whole);
  const Outcome b = ReadAll(streamed);
  EXPECT_EQ(a.last, b.last) << description;
  EXPECT_EQ(a.closed, b.closed) << description;
  EXPECT_TRUE(a.data == b.data) << description << ": " << a.data.size() << " against "
                                << b.data.size() << " bytes";
}

TEST(EntryDataReader, WholeEntriesEndAsTheStreamPathDoes) {
  const std::string deflated = Deflated(kText);
  const ArchiveEntry entry = EntryFor(kText, deflated, Z_DEFLATED, false);
  // Returns an altered copy, so the cases can't affect one another through the shared entry.
  const auto with = [&](auto change) {
    ArchiveEntry changed = entry;
    change(changed);
    return changed;
  };
  const std::string encrypted = Encrypted("right", deflated);
  const ArchiveEntry encrypted_entry = EntryFor(kText, encrypted, Z_DEFLATED, true);
  constexpr std::size_t kNoFailure = static_cast<std::size_t>(-1);
  // [description, stored bytes, entry, password, stored read fails after]
  const struct {
    const char* description;
    std::string stored;
    ArchiveEntry entry;
    std::string password;
    // The position counts stored bytes, an encryption header included: 12 is exactly that header's
    // length, so the opening gets its header and the data fails from the first byte.
    std::size_t fail_at;
  } cases[] = {
      {"intact", deflated, entry, "", kNoFailure},
      {"intact, encrypted", encrypted, encrypted_entry, "right", kNoFailure},
      {"a wrong password", encrypted, encrypted_entry, "wrong", kNoFailure},
      {"a CRC that does not match", deflated, with([](ArchiveEntry& e) { e.crc ^= 0x80; }), "",
       kNoFailure},
      {"declared one byte longer", deflated,
       with([](ArchiveEntry& e) { e.uncompressed_size += 1; }), "", kNoFailure},
      {"declared one byte shorter", deflated,
       with([](ArchiveEntry& e) { e.uncompressed_size -= 1; }), "", kNoFailure},
      {"declared empty", deflated, with([](ArchiveEntry& e) { e.uncompressed_size = 0; }), "",
       kNoFailure},
      {"a compressed size that ends the stream early", deflated,
       with([](ArchiveEntry& e) { e.compressed_size /= 2; }), "", kNoFailure},
      {"stored bytes that end before the compressed size", deflated.substr(0, 1000), entry, "",
       kNoFailure},
      {"bytes after the end of the stream", deflated + "trailing bytes",
       with([](ArchiveEntry& e) { e.compressed_size += 14; }), "", kNoFailure},
      {"a read failure in the first piece", deflated, entry, "", 100},
      {"a read failure at a piece's end", deflated, entry, "", 16384},
      {"a read failure in a later piece", deflated, entry, "", 40000},
      {"a read failure after the encryption header", encrypted, encrypted_entry, "right", 12},
  };
  for (const auto& c : cases)
    ExpectSameAsStreamPath(c.stored, c.entry, c.password, c.fail_at, c.description);

  // Damaged streams: a byte changed, at positions spread over the stream,
  // and the stream cut at as many lengths.
  std::uint32_t state = 2463534242u;
  for (int n = 0; n < 400; ++n) {
    // A xorshift generator with a fixed start: the 400 positions are the same in each run, and a
    // state that isn't zero never becomes zero.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    std::string damaged = deflated;
    const std::size_t at = state % damaged.size();
    // The XOR value lies between 1 and 255, never 0, so the byte is certain to change.
    damaged[at] = static_cast<char>(damaged[at] ^ (1 + (state >> 24) % 255));
    ExpectSameAsStreamPath(damaged, entry, "", kNoFailure,
                           "byte " + std::to_string(at) + " changed");
    const std::string cut = deflated.substr(0, at);
    // The declared size is cut along with the bytes, so the stream ends where the entry says it
    // does. Bytes that stop before the declared size are a case in the table above.
    ExpectSameAsStreamPath(cut, with([&](ArchiveEntry& e) { e.compressed_size = cut.size(); }), "",
                           kNoFailure, "cut at " + std::to_string(at));
  }
}

// A reader keeps its whole-entry buffers from one entry to the next: each
// entry must still read exactly as it does through a reader of its own,
// whatever the entries before it left in those buffers (larger or smaller
// data, a stream refused part way, a read that failed).
TEST(EntryDataReader, AnEntryReadsTheSameAfterAnyOther) {
  const std::string small = kText.substr(0, 5000);
  // Starts 7 bytes into the text, so stale bytes from an entry holding kText wouldn't match it at
  // the same positions.
  const std::string mid = kText.substr(7, 120000);
  const std::string deflated = Deflated(kText);
  std::string damaged = Deflated(mid);
  // Damage in the middle lets the inflating begin normally and fill part of the buffers.
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x55);
  ArchiveEntry wrong_crc = EntryFor(kText, deflated, Z_DEFLATED, false);
  wrong_crc.crc ^= 1;
  ArchiveEntry longer = EntryFor(small, Deflated(small), Z_DEFLATED, false);
  longer.uncompressed_size += 10;
  constexpr std::size_t kNoFailure = static_cast<std::size_t>(-1);
  // [stored bytes, entry, password, stored read fails after]
  const struct {
    std::string stored;
    ArchiveEntry entry;
    std::string password;
    std::size_t fail_at;
  } sequence[] = {
      {deflated, EntryFor(kText, deflated, Z_DEFLATED, false), "", kNoFailure},
      {Deflated(small), EntryFor(small, Deflated(small), Z_DEFLATED, false), "", kNoFailure},
      {damaged, EntryFor(mid, damaged, Z_DEFLATED, false), "", kNoFailure},
      {small, EntryFor(small, small, 0, false), "", kNoFailure},
      {deflated, wrong_crc, "", kNoFailure},
      {Deflated(small), longer, "", kNoFailure},
      {kText, EntryFor(kText, kText, 0, false), "", 70000},
      {Encrypted("pw", Deflated(mid)),
       EntryFor(mid, Encrypted("pw", Deflated(mid)), Z_DEFLATED, true), "pw", kNoFailure},
      {Deflated(mid), EntryFor(mid, Deflated(mid), Z_DEFLATED, false), "", 3000},
      {kText, EntryFor(kText, kText, 0, false), "", kNoFailure},
      {Deflated(""), EntryFor("", Deflated(""), Z_DEFLATED, false), "", kNoFailure},
      {Deflated(mid), EntryFor(mid, Deflated(mid), Z_DEFLATED, false), "", kNoFailure},
  };
  // Declared outside the loop so that its buffers pass from entry to entry, which makes the order
  // of the sequence part of the test: the full text comes first, then 5,000 bytes that fill only a
  // part of the same room.
  EntryDataReader shared;
  for (std::size_t n = 0; n < std::size(sequence); ++n) {
    const auto& c = sequence[n];
    MemoryBytes shared_bytes(c.stored);
    MemoryBytes own_bytes(c.stored);
    shared_bytes.fail_at = own_bytes.fail_at = c.fail_at;
    // A new reader for each entry, with the same default limit as the shared one. Both take the
    // same path, so a difference can only come from what earlier entries left behind.
    EntryDataReader own;
    // The damaged entries open too; their faults belong to the reads or the close, where the two
    // readers are compared.
    ASSERT_EQ(shared.Open(shared_bytes, c.entry, c.password), UNZ_OK) << "entry " << n;
    ASSERT_EQ(own.Open(own_bytes, c.entry, c.password), UNZ_OK) << "entry " << n;
    const Outcome a = ReadAll(shared, 65536);
    const Outcome b = ReadAll(own, 65536);
    EXPECT_EQ(a.last, b.last) << "entry " << n;
    EXPECT_EQ(a.closed, b.closed) << "entry " << n;
    EXPECT_TRUE(a.data == b.data) << "entry " << n << ": " << a.data.size() << " against "
                                  << b.data.size() << " bytes";
  }
}

TEST(EntryDataReader, ReadsWholeOnlyWhatTheBoundsAllow) {
  const std::string deflated = Deflated(kText);
  const ArchiveEntry entry = EntryFor(kText, deflated, Z_DEFLATED, false);
  // [description, uncompressed size, compressed size, read whole]
  const struct {
    const char* description;
    std::uint64_t uncompressed;
    std::uint64_t compressed;
    // Both sizes must stay below the limit, and the uncompressed size must be one deflate can
    // reach. Its best is 258 bytes from 2 bits, a ratio of 1032 to 1, so 1,000 bytes can give at
    // most 1,032,000. A larger claim is streamed instead of having room set aside for it.
    bool whole;
  } cases[] = {
      {"small", 1000, 100, true},
      {"just under the limit", kWholeEntryLimit - 1, 1 << 20, true},
      {"at the limit", kWholeEntryLimit, 1 << 20, false},
      {"a compressed size at the limit", 1000, kWholeEntryLimit, false},
      {"the densest deflate can be", 1032 * 1000, 1000, true},
      {"denser than deflate can be", 1032 * 1000 + 1, 1000, false},
      {"a huge declared size", std::uint64_t{1} << 40, 1000, false},
  };
  for (const auto& c : cases) {
    ArchiveEntry sized = entry;
    sized.uncompressed_size = c.uncompressed;
    // The case just under the limit pairs it with a compressed size of 1 << 20, so
    // kWholeEntryLimit has to stay above that for the table to hold.
    sized.compressed_size = c.compressed;
    EXPECT_EQ(ReadsWhole(sized), c.whole) << c.description;
  }
  // Read whole, the stored bytes are all taken at the opening; streamed,
  // none are until the first read.
  for (const bool whole : {true, false}) {
    MemoryBytes bytes(deflated);
    EntryDataReader reader(whole ? kWholeEntryLimit : 0);
    ASSERT_EQ(reader.Open(bytes, entry, ""), UNZ_OK);
    // Checked before the first read, the one moment at which the two ways differ visibly from
    // outside.
    EXPECT_EQ(bytes.handed_out(), whole ? deflated.size() : 0) << whole;
    const Outcome outcome = ReadAll(reader);
    EXPECT_TRUE(outcome.data == kText) << whole;
    EXPECT_EQ(outcome.closed, UNZ_OK) << whole;
  }
}

// An entry whose format keeps no CRC-32 (WinZip AES version 2, whose
// authentication code is checked before its bytes get here): its CRC field
// is not compared on any path, while the size still is.
TEST(EntryDataReader, AnEntryWithoutACrcIsCheckedByItsSizeAlone) {
  const std::string deflated = Deflated(kText);
  for (std::uint64_t whole_limit : {kWholeEntryLimit, std::uint64_t{0}}) {
    for (const auto& [stored, method] :
         {std::pair<std::string, int>{kText, 0}, {deflated, Z_DEFLATED}}) {
      for (const bool crc_stored : {true, false}) {
        ArchiveEntry entry = EntryFor(kText, stored, method, false);
        // Doesn't match the text, so the close shows whether the field was compared at all.
        entry.crc = 0;
        entry.crc_stored = crc_stored;
        MemoryBytes bytes(stored);
        EntryDataReader reader(whole_limit);
        ASSERT_EQ(reader.Open(bytes, entry, ""), UNZ_OK);
        const Outcome outcome = ReadAll(reader);
        EXPECT_TRUE(outcome.data == kText) << method << " " << whole_limit;
        EXPECT_EQ(outcome.closed, crc_stored ? UNZ_CRCERROR : UNZ_OK)
            << method << " " << whole_limit << " " << crc_stored;
      }
      // Describes a text one byte longer than the stored data gives. With the CRC left out only
      // the size can reveal it, and the code is still UNZ_CRCERROR.
      ArchiveEntry longer = EntryFor(kText + "x", stored, method, false);
      longer.crc_stored = false;
      MemoryBytes bytes(stored);
      EntryDataReader reader(whole_limit);
      ASSERT_EQ(reader.Open(bytes, longer, ""), UNZ_OK);
      EXPECT_EQ(ReadAll(reader).closed, UNZ_CRCERROR) << "size, " << method << " " << whole_limit;
    }
  }
}

}  // namespace
}  // namespace addon

namespace addon {
namespace {

// ReadInPlace hands out a pointer to the reader's bytes instead of filling a buffer, and must end
// and judge an entry just as Read does, whole or streamed.
TEST(EntryDataReader, ReadsInPlaceWhatReadCopies) {
  const std::string deflated = Deflated(kText);
  const std::string encrypted = Encrypted("right", deflated);
  // [description, stored bytes, entry]
  const struct {
    const char* description;
    std::string stored;
    ArchiveEntry entry;
  } cases[] = {
      {"stored", kText, EntryFor(kText, kText, 0, false)},
      {"deflated", deflated, EntryFor(kText, deflated, Z_DEFLATED, false)},
      {"deflated, encrypted", encrypted, EntryFor(kText, encrypted, Z_DEFLATED, true)},
  };
  for (const auto& c : cases) {
    for (const std::uint64_t limit : {kWholeEntryLimit, std::uint64_t{0}}) {
      for (const bool damaged : {false, true}) {
        ArchiveEntry entry = c.entry;
        // A changed CRC must not disturb the data or the final 0; it may show only in the close.
        if (damaged) entry.crc ^= 1;
        MemoryBytes bytes(c.stored);
        EntryDataReader reader(limit);
        // The same password goes to all three entries; the two that aren't encrypted ignore it.
        ASSERT_EQ(reader.Open(bytes, entry, "right"), UNZ_OK) << c.description;
        std::string data;
        int got;
        do {
          const unsigned char* piece = nullptr;
          got = reader.ReadInPlace(piece, 100000);
          // Copied out before the next call, so the test doesn't depend on how long the pointer
          // stays good.
          if (got > 0) data.append(reinterpret_cast<const char*>(piece), got);
        } while (got > 0);
        const std::string what = std::string(c.description) + ", limit " + std::to_string(limit);
        EXPECT_EQ(got, 0) << what;
        EXPECT_TRUE(data == kText) << what;
        EXPECT_EQ(reader.Close(), damaged ? UNZ_CRCERROR : UNZ_OK) << what;
      }
    }
  }
}

}  // namespace
}  // namespace addon
