// The pipeline against the one-thread reader: each entry below, with its
// fault, is read both ways from the same package bytes into the same kind of
// file, and both must end alike (kind, code, and the bytes of a written
// entry), with no helper thread, with one and with two. The entries span a
// few of the pipeline's chunks, so faults fall inside the stream.
#include "archive/entry_pipeline.h"

#include <gtest/gtest.h>
#include <unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "archive/positioned_entry.h"
#include "platform/buffered_output.h"
#include "stored_bytes.h"

namespace addon {
namespace {

constexpr std::size_t kPrefix = 1000;  // package bytes before the entry's stored bytes
constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

// A package in memory whose reads come short from `fail_at` on.
class MemoryPackage final : public PackageReads {
 public:
  MemoryPackage(std::string bytes, std::size_t fail_at)
      : bytes_(std::move(bytes)), fail_at_(fail_at) {}
  std::size_t ReadAt(std::uint64_t offset, unsigned char* out, std::size_t size) override {
    const std::size_t end = std::min(bytes_.size(), fail_at_);
    if (offset >= end) return 0;
    const std::size_t count = std::min<std::size_t>(size, end - static_cast<std::size_t>(offset));
    std::memcpy(out, bytes_.data() + offset, count);
    return count;
  }

 private:
  std::string bytes_;
  std::size_t fail_at_;
};

// A file on a disk with `room` bytes, buffered as the extracted files are.
class MemoryFile final : public platform::BufferedOutput {
 public:
  explicit MemoryFile(std::size_t room) : room_(room) {}
  const std::string& bytes() const { return bytes_; }

 private:
  bool WriteOut(const char* data, std::size_t size) override {
    const std::size_t count = std::min(size, room_ - bytes_.size());
    bytes_.append(data, count);
    return count == size;
  }

  std::size_t room_;
  std::string bytes_;
};

using testing::Deflated;
using testing::Encrypted;

// About 3 MiB that deflate to about 1.4 MiB: several chunks either way.
// Made on first use: every test of the suite runs in a process of its own,
// and under the sanitizers deflating it costs seconds.
const std::string& Plain() {
  static const std::string plain = testing::HalfCompressibleText(std::size_t{3000} << 10);
  return plain;
}
const std::string& DeflatedPlain() {
  static const std::string deflated = Deflated(Plain());
  return deflated;
}

enum class Kind { kWritten, kOpenFailed, kReadFailed, kCheckFailed, kStopped };

struct PipelineCase {
  const char* what;
  bool deflated;
  bool encrypted;
  Kind expected;  // what the one-thread reader makes of it
  std::string password = "secret";
  std::size_t fail_at = kNever;  // offset in the stored bytes from which reads come short
  std::size_t room = kNever;     // of the disk
  std::optional<std::uint64_t> compressed_size = std::nullopt;
  std::optional<std::uint64_t> uncompressed_size = std::nullopt;
  std::optional<std::uint32_t> crc = std::nullopt;
  std::optional<std::size_t> damaged_at = std::nullopt;  // where stored bytes are spoilt
  int stop_after = -1;                                   // answers to `stopped` before it says yes
};

struct Built {
  std::string package;
  ArchiveEntry entry;
};

Built Build(const PipelineCase& test) {
  std::string stored = test.deflated ? DeflatedPlain() : Plain();
  if (test.encrypted) stored = Encrypted("secret", stored);
  if (test.damaged_at) stored.replace(*test.damaged_at, 300, 300, '\xFF');
  Built built;
  built.package = std::string(kPrefix, 'p') + stored + std::string(500, 't');
  ArchiveEntry& entry = built.entry;
  entry.name = "big";
  entry.method = test.deflated ? Z_DEFLATED : 0;
  entry.flags = test.encrypted ? 1 : 0;
  entry.compressed_size = test.compressed_size.value_or(stored.size());
  entry.uncompressed_size = test.uncompressed_size.value_or(Plain().size());
  entry.crc = test.crc.value_or(static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(Plain().data()), static_cast<uInt>(Plain().size()))));
  return built;
}

struct Outcome {
  Kind kind = Kind::kStopped;
  int code = 0;
  std::string bytes;  // of a written entry
};

std::string Describe(const Outcome& outcome) {
  static const char* const kNames[] = {"written", "open failed", "read failed", "check failed",
                                       "stopped"};
  std::string text = std::string(kNames[static_cast<int>(outcome.kind)]) + " " +
                     std::to_string(outcome.code) + ", " + std::to_string(outcome.bytes.size()) +
                     " bytes";
  if (outcome.kind == Kind::kWritten) text += outcome.bytes == Plain() ? " (the data)" : " (other)";
  return text;
}

std::function<bool()> StopAfter(int answers) {
  return [answers]() mutable { return answers >= 0 && answers-- == 0; };
}

// As the walk's one-thread copy does it.
Outcome ReadAlone(const PipelineCase& test, const Built& built) {
  MemoryPackage package(built.package, test.fail_at == kNever ? kNever : kPrefix + test.fail_at);
  MemoryFile file(test.room);
  PositionedEntry reader(package, 0);
  const std::function<bool()> stopped = StopAfter(test.stop_after);
  Outcome outcome;
  const int opened = reader.Open(built.entry, kPrefix, test.password);
  if (opened != UNZ_OK) return {Kind::kOpenFailed, opened, {}};
  std::ostream output(&file);
  for (;;) {
    if (stopped()) return {};
    const unsigned char* data = nullptr;
    const int got = reader.data().ReadInPlace(data, 1u << 30);
    if (got == 0) break;
    if (got < 0) return {Kind::kReadFailed, got, {}};
    if (!output.write(reinterpret_cast<const char*>(data), got)) return {};
  }
  if (!output.flush()) return {};
  const int closed = reader.data().Close();
  if (closed != UNZ_OK) return {Kind::kCheckFailed, closed, {}};
  return {Kind::kWritten, 0, file.bytes()};
}

Outcome ReadPiped(const PipelineCase& test, const Built& built, unsigned helpers) {
  MemoryPackage package(built.package, test.fail_at == kNever ? kNever : kPrefix + test.fail_at);
  MemoryFile file(test.room);
  const PipedEntry piped = PipeEntryData(package, built.entry, kPrefix, test.password, file,
                                         StopAfter(test.stop_after), helpers);
  Outcome outcome{static_cast<Kind>(piped.kind), piped.code, {}};
  if (outcome.kind == Kind::kWritten) outcome.bytes = file.bytes();
  return outcome;
}

const PipelineCase kCases[] = {
    {"stored", false, false, Kind::kWritten},
    {"deflated", true, false, Kind::kWritten},
    {"stored under ZipCrypto", false, true, Kind::kWritten},
    {"deflated under ZipCrypto", true, true, Kind::kWritten},
    {"deflated under ZipCrypto, a wrong password", true, true, Kind::kReadFailed, "wrong"},
    {"stored under ZipCrypto, a wrong password", false, true, Kind::kCheckFailed, "wrong"},
    {"a wrong CRC", true, false, Kind::kCheckFailed, "", kNever, kNever, {}, {}, 0xDEADBEEF},
    {"a stream cut short", true, true, Kind::kReadFailed, "secret", kNever, kNever, 700000},
    {"a declared size beyond the data",
     true,
     false,
     Kind::kCheckFailed,
     "",
     kNever,
     kNever,
     {},
     Plain().size() + 1000},
    {"a declared size short of the data",
     false,
     false,
     Kind::kCheckFailed,
     "",
     kNever,
     kNever,
     {},
     Plain().size() - 1000},
    {"a damaged stream", true, false, Kind::kCheckFailed, "", kNever, kNever, {}, {}, {}, 900000},
    {"a read that fails part way, deflated under ZipCrypto", true, true, Kind::kReadFailed,
     "secret", kMiB + 12345},
    {"a read that fails part way, stored", false, false, Kind::kReadFailed, "", 2 * kMiB + 7},
    {"a read that fails at a chunk's end", false, false, Kind::kReadFailed, "", kMiB},
    {"a read that fails in the encryption header", true, true, Kind::kOpenFailed, "secret", 5},
    {"a disk that fills part way", true, true, Kind::kStopped, "secret", kNever, kMiB + 999},
    {"a disk that fills with the last bytes", false, false, Kind::kStopped, "", kNever,
     Plain().size() - 10},
    {"a disk that fills before a CRC that differs",
     true,
     false,
     Kind::kStopped,
     "",
     kNever,
     kMiB / 2,
     {},
     {},
     0xDEADBEEF},
    {"a stop part way", true, true, Kind::kStopped, "secret", kNever, kNever, {}, {}, {}, {}, 5},
};

class EntryPipeline : public ::testing::TestWithParam<PipelineCase> {};

TEST_P(EntryPipeline, EndsAsTheReaderOnOneThread) {
  const PipelineCase& test = GetParam();
  const Built built = Build(test);
  const Outcome alone = ReadAlone(test, built);
  ASSERT_GT(DeflatedPlain().size(), kMiB + kMiB / 4) << "the faults must fall inside the stream";
  ASSERT_EQ(static_cast<int>(alone.kind), static_cast<int>(test.expected)) << Describe(alone);
  if (alone.kind == Kind::kWritten) {
    ASSERT_EQ(alone.bytes, Plain());
  }
  for (const unsigned helpers : {0u, 1u, 2u}) {
    // Several rounds: the threads meet at other points each time.
    for (int round = 0; round < 3; ++round) {
      EXPECT_EQ(Describe(ReadPiped(test, built, helpers)), Describe(alone))
          << helpers << " helpers, round " << round;
    }
  }
}

// With the check byte tested, a wrong password ends the entry at its opening,
// as the one-thread reader's does, before anything is written.
TEST(EntryPipelineCheckByte, AWrongPasswordFailsTheOpeningAsAlone) {
  PipelineCase test{"deflated under ZipCrypto, a wrong password", true, true, Kind::kOpenFailed,
                    "wrong"};
  Built built = Build(test);
  // The header as a zip tool writes it: its check byte is the CRC's high byte.
  std::string stored =
      Encrypted("secret", DeflatedPlain(), static_cast<unsigned char>(built.entry.crc >> 24));
  built.package = std::string(kPrefix, 'p') + stored + std::string(500, 't');
  for (const char* password : {"wrong", "secret"}) {
    MemoryPackage alone_package(built.package, kNever);
    PositionedEntry reader(alone_package, 0);
    reader.data().CheckPasswordByte(true);
    const int opened = reader.Open(built.entry, kPrefix, password);
    for (const unsigned helpers : {0u, 2u}) {
      MemoryPackage package(built.package, kNever);
      MemoryFile file(test.room);
      const PipedEntry piped = PipeEntryData(package, built.entry, kPrefix, password, file,
                                             StopAfter(-1), helpers, true);
      if (std::string(password) == "wrong") {
        EXPECT_EQ(opened, kZipCryptoWrongPassword);
        EXPECT_EQ(static_cast<int>(piped.kind), static_cast<int>(Kind::kOpenFailed));
        EXPECT_EQ(piped.code, kZipCryptoWrongPassword) << helpers << " helpers";
      } else {
        EXPECT_EQ(opened, UNZ_OK);
        EXPECT_EQ(static_cast<int>(piped.kind), static_cast<int>(Kind::kWritten));
        EXPECT_EQ(file.bytes(), Plain());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryPipeline, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PipelineCase>& info) {
                           std::string name;
                           for (const char* c = info.param.what; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name;
                         });

}  // namespace
}  // namespace addon
