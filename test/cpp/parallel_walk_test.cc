// The walk on several threads against the walk on one: each package below,
// with its faults, goes through both into the same fixture, and both must
// end alike (the failure thrown, the report, the tree, no temporary file
// left). The threads read entries ahead of their turn, so the faults sit
// early, late and last, and behind entries that are still being read.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "archive/extract_archive.h"
#include "archive/walk_steps.h"
#include "common/failure.h"
#include "common/thread_pool.h"
#include "platform/memory/memory_folder.h"
#include "stored_bytes.h"
#include "zip_builder.h"

namespace addon {
namespace {

namespace fs = std::filesystem;
using platform::memory::MemoryTree;
using testing::MakeZip;
using testing::ZipEntry;

constexpr std::uint32_t kWrongCrc = 0xDEADBEEF;
constexpr std::uint16_t kUnknownMethod = 12;

// Files f0..f<count-1> of a few hundred bytes each, in the root and in two
// folders that the first entries make.
std::vector<ZipEntry> ManyFiles(int count) {
  std::vector<ZipEntry> entries;
  for (int n = 0; n < count; ++n) {
    const std::string folder = n % 3 == 0 ? "" : (n % 3 == 1 ? "x/" : "x/y/");
    entries.push_back(
        {folder + "f" + std::to_string(n),
         "data " + std::to_string(n) + std::string(static_cast<std::size_t>(n % 7) * 50, 'd')});
  }
  return entries;
}

std::vector<ZipEntry> With(std::vector<ZipEntry> entries,
                           const std::function<void(std::vector<ZipEntry>&)>& change) {
  change(entries);
  return entries;
}

struct Fixture {
  std::vector<std::string> read_only_folders;
  std::vector<std::string> files;  // in the tree before the walk
  std::vector<std::string> links;
  std::optional<std::size_t> free_space = std::nullopt;  // in memory only
  // Files that may be open at once besides the walk's own.
  std::optional<std::size_t> files_open = std::nullopt;
};

struct ParallelCase {
  const char* what;
  std::vector<ZipEntry> entries;
  Fixture before;
  std::optional<std::uint64_t> depth;
  std::optional<std::uint64_t> abort_after;  // entries dealt with, then the abort flag is set
  // Lowered, so that entries of a few MiB stream through the pipeline.
  std::uint64_t whole_entry_bound = std::uint64_t{16} << 20;
  const char* password = "";
};

constexpr std::uint64_t kSmallBound = std::uint64_t{1} << 20;
// Made once per process, on first use: the case table below holds several
// big entries, and every test runs in a process of its own (under the
// sanitizers, each deflate of it costs seconds).
const std::string& BigText() {
  static const std::string text = testing::HalfCompressibleText(std::size_t{3} << 20);
  return text;
}
// BigText as an entry stores it: deflated or not, under ZipCrypto
// ("secret") or not.
const std::string& StoredBigText(bool deflated, bool encrypted) {
  static const std::string deflated_text = testing::Deflated(BigText());
  static const std::string forms[2][2] = {
      {BigText(), testing::Encrypted("secret", BigText())},
      {deflated_text, testing::Encrypted("secret", deflated_text)}};
  return forms[deflated][encrypted];
}

// An entry too large to be read whole under kSmallBound, deflated or not,
// under ZipCrypto ("secret") or not.
ZipEntry BigEntry(const std::string& name, bool deflated, bool encrypted) {
  ZipEntry entry{name, BigText()};
  const std::string& stored = StoredBigText(deflated, encrypted);
  entry.method = deflated ? Z_DEFLATED : 0;
  entry.flags = encrypted ? 1 : 0;
  entry.stored = stored;
  return entry;
}

// ManyFiles(60) with big entries at 20 (deflated, encrypted) and 40 (stored,
// encrypted).
std::vector<ZipEntry> WithBigEntries(const std::function<void(std::vector<ZipEntry>&)>& change =
                                         [](std::vector<ZipEntry>&) {}) {
  std::vector<ZipEntry> entries = ManyFiles(60);
  entries.insert(entries.begin() + 20, BigEntry("big", true, true));
  entries.insert(entries.begin() + 40, BigEntry("x/big2", false, true));
  change(entries);
  return entries;
}

std::size_t DataBefore(const std::vector<ZipEntry>& entries, std::size_t index) {
  std::size_t total = 0;
  for (std::size_t n = 0; n < index; ++n) total += entries[n].data.size();
  return total;
}

struct Outcome {
  std::string failure;  // code and message, empty when the walk reached its end
  std::vector<std::string> written;
  std::vector<std::string> skipped;
  std::string listing;
  std::string contents;  // the CRC-32 of every file written
};

std::string Describe(const Outcome& outcome) {
  std::string text = "failure: " + outcome.failure + "\nwritten:";
  for (const std::string& name : outcome.written) text += " " + name;
  text += "\nskipped:";
  for (const std::string& name : outcome.skipped) text += " " + name;
  return text + "\ntree:\n" + outcome.listing + "contents: " + outcome.contents;
}

class Scratch {
 public:
  Scratch()
      : path_(fs::temp_directory_path() /
              ("addon-parallel-" + std::to_string(std::random_device{}()))) {
    fs::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The CRC-32 of each file of `written` as it stands in `tree`.
std::string ContentsOf(const MemoryTree& tree, const std::vector<std::string>& written) {
  std::string contents;
  for (const std::string& name : written) {
    const platform::memory::Node* node = tree.Find(name);
    if (node == nullptr || node->kind != platform::memory::Node::Kind::kFile) continue;
    contents += name + "=" +
                std::to_string(crc32(0, reinterpret_cast<const Bytef*>(node->bytes.data()),
                                     static_cast<uInt>(node->bytes.size()))) +
                " ";
  }
  return contents;
}

// The fixture of `test` in a tree in memory.
void AddFixture(const ParallelCase& test, MemoryTree& tree) {
  for (const std::string& folder : test.before.read_only_folders) tree.AddFolder(folder, true);
  for (const std::string& file : test.before.files) tree.AddFile(file, "old");
  for (const std::string& link : test.before.links) tree.AddLink(link);
}

// The walk's options for `test` at `threads`: `abort_flag` is set once the
// case's count of entries was reported.
ExtractionOptions OptionsFor(const ParallelCase& test, unsigned threads, std::int32_t& abort_flag) {
  ExtractionOptions options;
  options.threads = threads;
  options.abort_flag = &abort_flag;
  options.limits.depth = test.depth;
  options.whole_entry_bound = test.whole_entry_bound;
  options.progress = [&test, &abort_flag](const ExtractionProgress& progress) {
    if (test.abort_after && progress.entries == *test.abort_after) {
      __atomic_store_n(&abort_flag, 1, __ATOMIC_RELEASE);
    }
  };
  return options;
}

Outcome Extract(const ParallelCase& test, const fs::path& package, unsigned threads) {
  MemoryTree tree;
  AddFixture(test, tree);
  tree.free_space = test.before.free_space;
  tree.open_file_limit = test.before.files_open;

  std::int32_t abort_flag = 0;
  const ExtractionOptions options = OptionsFor(test, threads, abort_flag);
  ExtractionReport report;
  Outcome outcome;
  try {
    Unzipper reader(package.string(), test.password);
    const std::unique_ptr<platform::OutputFolder> root = tree.OpenRoot();
    WriteAllEntries(reader, *root, {}, options, report);
  } catch (const Failure& failure) {
    outcome.failure = std::string(failure.code()) + " " + failure.what();
  }
  outcome.written = report.written;
  for (const SkippedEntry& skipped : report.skipped) {
    outcome.skipped.push_back(skipped.name + " (" + skipped.reason + ")");
  }
  outcome.listing = tree.Listing();
  outcome.contents = ContentsOf(tree, outcome.written);
  return outcome;
}

const ParallelCase kCases[] = {
    {"every entry written", ManyFiles(300), {}, {}, {}},
    {"a wrong CRC early", With(ManyFiles(300), [](auto& e) { e[4].crc = kWrongCrc; }), {}, {}, {}},
    {"a wrong CRC late", With(ManyFiles(300), [](auto& e) { e[250].crc = kWrongCrc; }), {}, {}, {}},
    {"a wrong CRC last", With(ManyFiles(300), [](auto& e) { e[299].crc = kWrongCrc; }), {}, {}, {}},
    {"a method that can't be read, behind entries being read",
     With(ManyFiles(300), [](auto& e) { e[120].method = kUnknownMethod; }),
     {},
     {},
     {}},
    {"a failed entry whose name a link holds is skipped, and the walk goes on",
     With(ManyFiles(200), [](auto& e) { e[60].crc = kWrongCrc; }),
     {{}, {}, {"f60"}, {}},
     {},
     {}},
    {"a folder that can't be made, and a file where a folder would go",
     With(ManyFiles(200),
          [](auto& e) {
            e.insert(e.begin() + 50, {"ro/sub/a", "in a read-only folder"});
            e.insert(e.begin() + 90, {"x/f1/below", "below a file"});
            e.insert(e.begin() + 91, {"f3/below", "below a file"});
          }),
     {{"ro"}, {}, {}, {}},
     {},
     {}},
    // The first 150 files take 4217586 bytes, so the 151st fills the disk
    // part way. Entry 140 is large: while it is read, the threads write the
    // entries after it, whose room it then lacks.
    {"a full disk part way through an entry",
     With(ManyFiles(300), [](auto& e) { e[140].data = std::string(std::size_t{4} << 20, 'b'); }),
     {{}, {}, {}, std::size_t{4217586 + 50}},
     {},
     {}},
    // The first 99 take 15383 bytes.
    {"a full disk at the last entry",
     With(ManyFiles(100), [](auto& e) { e.back().data = std::string(20000, 'z'); }),
     {{}, {}, {}, std::size_t{15383 + 5000}},
     {},
     {}},
    {"duplicate names, folder entries, traversal, depth, files standing",
     With(ManyFiles(200),
          [](auto& e) {
            e.insert(e.begin() + 10, {"x/f1", "the later x/f1 stays"});
            e.insert(e.begin() + 20, {"new/", ""});
            e.insert(e.begin() + 21, {"new/deeper/", ""});
            e.insert(e.begin() + 30, {"../outside", "never"});
            e.insert(e.begin() + 31, {"a/../../outside", "never"});
            e.insert(e.begin() + 32, {"/absolute", "never"});
            e.insert(e.begin() + 40, {"d1/d2/d3/deep", "over the depth"});
            e.push_back({"f0", "the last f0 stays"});
          }),
     {{}, {"f9", "x/f10"}, {"x/y/f11"}, {}},
     2,
     {}},
    {"a wrong CRC first", With(ManyFiles(300), [](auto& e) { e[0].crc = kWrongCrc; }), {}, {}, {}},
    {"a wrong CRC in the middle",
     With(ManyFiles(300), [](auto& e) { e[150].crc = kWrongCrc; }),
     {},
     {},
     {}},
    // f3 and f6 are files of the root; later entries want them as folders,
    // and a folder entry comes before a file of its name.
    {"file entries that are other entries' folders",
     With(ManyFiles(200),
          [](auto& e) {
            e.insert(e.begin() + 20, {"f3/below", "below a file"});
            e.insert(e.begin() + 5, {"late/", ""});
            e.insert(e.begin() + 150, {"late", "a file where a folder is"});
            e.insert(e.begin() + 160, {"F6/upper", "another case"});
          }),
     {},
     {},
     {}},
    {"duplicate names far apart, the later one failing",
     With(ManyFiles(200),
          [](auto& e) {
            e.push_back({"x/f1", "the later x/f1 fails"});
            e.back().crc = kWrongCrc;
          }),
     {},
     {},
     {}},
    // Two files open at once: the threads that write ahead run out, and
    // every entry is met again in its turn.
    {"a descriptor limit", ManyFiles(300), {{}, {}, {}, {}, std::size_t{2}}, {}, {}},
    // Nearly every entry in a folder of its own, made ahead of its turn;
    // those past the failure or the abort are taken back.
    {"folders made ahead, a wrong CRC in the middle",
     With(ManyFiles(300),
          [](auto& e) {
            for (std::size_t n = 0; n < e.size(); ++n) {
              e[n].name =
                  "p" + std::to_string(n % 40) + "/q" + std::to_string(n % 7) + "/" + e[n].name;
            }
            e[150].crc = kWrongCrc;
          }),
     {},
     {},
     {}},
    {"folders made ahead, an abort",
     With(ManyFiles(300),
          [](auto& e) {
            for (std::size_t n = 0; n < e.size(); ++n) e[n].name = "p" + std::to_string(n) + "/f";
          }),
     {},
     {},
     120},
    {"an abort between entries", ManyFiles(300), {}, {}, 170},
    {"an abort before the first entry", ManyFiles(50), {}, {}, 0},
    // Entries that stream through the pipeline.
    {"big entries under ZipCrypto", WithBigEntries(), {}, {}, {}, kSmallBound, "secret"},
    {"big entries under a wrong password", WithBigEntries(), {}, {}, {}, kSmallBound, "wrong"},
    {"a big entry with a wrong CRC",
     WithBigEntries([](auto& e) { e[40].crc = kWrongCrc; }),
     {},
     {},
     {},
     kSmallBound,
     "secret"},
    {"a big entry whose stream is cut short",
     WithBigEntries([](auto& e) { e[20].stored->resize(e[20].stored->size() / 2); }),
     {},
     {},
     {},
     kSmallBound,
     "secret"},
    {"a big stored entry",
     WithBigEntries([](auto& e) { e[40] = BigEntry("x/big2", false, false); }),
     {},
     {},
     {},
     kSmallBound,
     "secret"},
    {"a full disk part way through a big entry",
     WithBigEntries(),
     {{}, {}, {}, DataBefore(WithBigEntries(), 20) + (std::size_t{3} << 19)},
     {},
     {},
     kSmallBound,
     "secret"},
    {"a full disk with the last bytes of a big entry",
     WithBigEntries(),
     {{}, {}, {}, DataBefore(WithBigEntries(), 41) - 10},
     {},
     {},
     kSmallBound,
     "secret"},
    {"an abort while a big entry is read", WithBigEntries(), {}, {}, 19, kSmallBound, "secret"},
};

// The same into a folder of the system's, under `target`: the files stand
// there, the links point outside, the descriptor limit is lowered for the
// walk to its own descriptors and `files_open` more. Null when the fixture
// can't be made here (a disk that fills; a read-only folder, which the
// superuser writes into anyway).
std::optional<Outcome> ExtractOnDisk(const ParallelCase& test, const fs::path& package,
                                     const fs::path& target, unsigned threads) {
#ifdef _WIN32
  // The links and the descriptor limit are POSIX's: the folder in memory
  // stands in for them here.
  (void)test, (void)package, (void)target, (void)threads;
  return std::nullopt;
#else
  if (test.before.free_space || (!test.before.read_only_folders.empty() && geteuid() == 0)) {
    return std::nullopt;
  }
  fs::create_directories(target);
  for (const std::string& folder : test.before.read_only_folders) {
    fs::create_directories(target / folder);
    fs::permissions(target / folder, fs::perms::owner_read | fs::perms::owner_exec);
  }
  for (const std::string& file : test.before.files) {
    fs::create_directories((target / file).parent_path());
    std::ofstream(target / file, std::ios::binary) << "old";
  }
  for (const std::string& link : test.before.links) {
    fs::create_directories((target / link).parent_path());
    fs::create_symlink(target.parent_path(), target / link);
  }
  std::int32_t abort_flag = 0;
  const ExtractionOptions options = OptionsFor(test, threads, abort_flag);
  ExtractionReport report;
  Outcome outcome;
  {
    struct rlimit saved {};
    getrlimit(RLIMIT_NOFILE, &saved);
    if (test.before.files_open) {
      // Open now: the standard three, the test's own; then the package, the
      // target and its two folders.
      std::size_t open = 0;
      for ([[maybe_unused]] const auto& fd : fs::directory_iterator("/proc/self/fd")) ++open;
      struct rlimit lowered = saved;
      lowered.rlim_cur = static_cast<rlim_t>(open + 4 + *test.before.files_open);
      setrlimit(RLIMIT_NOFILE, &lowered);
    }
    try {
      std::string archive_path = package.string();
      std::string target_folder = target.string();
      report = ExtractArchive(archive_path, target_folder, test.password, options);
    } catch (const Failure& failure) {
      outcome.failure = std::string(failure.code()) + " " + failure.what();
    }
    setrlimit(RLIMIT_NOFILE, &saved);
  }
  for (const std::string& folder : test.before.read_only_folders) {
    fs::permissions(target / folder, fs::perms::owner_all);
  }
  // Written, not written, in the order of the report.
  outcome.written = report.written;
  for (const SkippedEntry& skipped : report.skipped) {
    outcome.skipped.push_back(skipped.name + " (" + skipped.reason + ")");
  }
  std::vector<std::string> names;
  for (const fs::directory_entry& item : fs::recursive_directory_iterator(target)) {
    names.push_back(fs::relative(item.path(), target).generic_string());
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const fs::path path = target / name;
    outcome.listing += name;
    if (fs::is_symlink(path)) {
      outcome.listing += " ->";
    } else if (fs::is_directory(path)) {
      outcome.listing += "/";
    } else {
      std::ifstream in(path, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      struct stat status {};
      lstat(path.c_str(), &status);
      outcome.listing += " " + std::to_string(bytes.size()) + " " +
                         std::to_string(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                              static_cast<uInt>(bytes.size()))) +
                         " " + std::to_string(status.st_mtime);
    }
    outcome.listing += "\n";
  }
  return outcome;
#endif
}

// How each case's walk should end, where it does not write every entry:
// where it stops (the entry that fails, or the number of entries dealt with
// when the abort comes), the failure, and the entries skipped with why.
struct Ending {
  std::optional<std::size_t> stop;
  std::string failure;
  std::vector<std::string> skipped;
};

constexpr const char* kCrcFailure = "ERR_ADDON_ENTRY_CHECK Error -105 openinginternal file '";
constexpr const char* kAborted = "ERR_ADDON_ABORTED The extraction was aborted";

std::string CrcFailure(const std::string& name) { return kCrcFailure + name + "' in zip"; }
std::string ReadFailure(int code, const std::string& name) {
  return "ERR_ADDON_ENTRY_READ Error " + std::to_string(code) + " reading internal file '" + name +
         "' in zip";
}

const std::map<std::string, Ending>& Endings() {
  static const std::map<std::string, Ending> endings = {
      {"a wrong CRC early", {4, CrcFailure("x/f4"), {}}},
      {"a wrong CRC late", {250, CrcFailure("x/f250"), {}}},
      {"a wrong CRC last", {299, CrcFailure("x/y/f299"), {}}},
      {"a method that can't be read, behind entries being read",
       {120, "ERR_ADDON_ENTRY_OPEN Error 4294967193 opening internal file 'f120' in zip", {}}},
      {"a failed entry whose name a link holds is skipped, and the walk goes on",
       {{}, "", {"f60 (in-the-way)"}}},
      {"a folder that can't be made, and a file where a folder would go",
       {{}, "", {"ro/sub/a (in-the-way)", "x/f1/below (in-the-way)", "f3/below (in-the-way)"}}},
      {"a full disk part way through an entry", {150, ReadFailure(-1, "f150"), {}}},
      {"a full disk at the last entry", {99, ReadFailure(-1, "f99"), {}}},
      {"duplicate names, folder entries, traversal, depth, files standing",
       {{},
        "",
        {"x/y/f11 (in-the-way)", "../outside (traversal)", "a/../../outside (traversal)",
         "/absolute (traversal)", "d1/d2/d3/deep (depth)"}}},
      {"a wrong CRC first", {0, CrcFailure("f0"), {}}},
      {"a wrong CRC in the middle", {150, CrcFailure("f150"), {}}},
      {"file entries that are other entries' folders",
       {{}, "", {"f3/below (in-the-way)", "late (in-the-way)"}}},
      {"duplicate names far apart, the later one failing", {200, CrcFailure("x/f1"), {}}},
      {"folders made ahead, a wrong CRC in the middle", {150, CrcFailure("p30/q3/f150"), {}}},
      {"folders made ahead, an abort", {120, kAborted, {}}},
      {"an abort between entries", {170, kAborted, {}}},
      {"an abort before the first entry", {0, kAborted, {}}},
      {"big entries under a wrong password", {20, ReadFailure(-3, "big"), {}}},
      {"a big entry with a wrong CRC", {40, CrcFailure("x/big2"), {}}},
      {"a big entry whose stream is cut short", {20, ReadFailure(-5, "big"), {}}},
      {"a full disk part way through a big entry", {20, ReadFailure(-1, "big"), {}}},
      {"a full disk with the last bytes of a big entry", {40, ReadFailure(-1, "x/big2"), {}}},
      {"an abort while a big entry is read", {19, kAborted, {}}},
  };
  return endings;
}

// What the case's entries should give in memory: the entries before its stop
// written in order over the fixture (a later entry of a name replacing the
// earlier one), apart from those skipped.
Outcome ExpectedOutcome(const ParallelCase& test) {
  const auto found = Endings().find(test.what);
  const Ending ending = found == Endings().end() ? Ending{} : found->second;
  Outcome outcome;
  outcome.failure = ending.failure;
  outcome.skipped = ending.skipped;
  MemoryTree tree;
  AddFixture(test, tree);
  const std::size_t stop = std::min(ending.stop.value_or(test.entries.size()), test.entries.size());
  for (std::size_t n = 0; n < stop; ++n) {
    const ZipEntry& entry = test.entries[n];
    const bool skipped =
        std::any_of(ending.skipped.begin(), ending.skipped.end(),
                    [&](const std::string& line) { return line.rfind(entry.name + " (", 0) == 0; });
    if (skipped) continue;
    outcome.written.push_back(entry.name);
    if (!entry.name.empty() && entry.name.back() == '/') {
      tree.AddFolder(entry.name.substr(0, entry.name.size() - 1));
    } else {
      tree.AddFile(entry.name, entry.data);
    }
  }
  // An entry that fails has had its folders made first; an abort comes
  // before the entry it stops at.
  if (stop < test.entries.size() && ending.failure != kAborted) {
    const std::string& name = test.entries[stop].name;
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos && tree.Find(name.substr(0, slash)) == nullptr) {
      tree.AddFolder(name.substr(0, slash));
    }
  }
  outcome.listing = tree.Listing();
  outcome.contents = ContentsOf(tree, outcome.written);
  return outcome;
}

// The end of a walk without its tree: on disk the tree's listing has a form
// of its own, and a failure there throws the report away.
std::string DescribeEnd(const Outcome& outcome) {
  std::string text = "failure: " + outcome.failure + "\nwritten:";
  for (const std::string& name : outcome.written) text += " " + name;
  text += "\nskipped:";
  for (const std::string& name : outcome.skipped) text += " " + name;
  return text;
}

enum class Where { kInMemory, kOnDisk };

void PrintTo(const ParallelCase& test, std::ostream* out) { *out << test.what; }
void PrintTo(Where where, std::ostream* out) {
  *out << (where == Where::kOnDisk ? "on disk" : "in memory");
}

class ParallelWalk : public ::testing::TestWithParam<std::tuple<ParallelCase, Where>> {};

TEST_P(ParallelWalk, EndsAsTheWalkOnOneThread) {
  const ParallelCase& test = std::get<0>(GetParam());
  const bool on_disk = std::get<1>(GetParam()) == Where::kOnDisk;
#ifdef ADDON_SANITIZER_RUNTIME
  // Its vptr check reads memory through a pipe, which the lowered limit
  // refuses, and then reports a false error.
  if (on_disk && test.before.files_open) {
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own for its checks";
  }
#endif
  Scratch scratch;
  const fs::path package = scratch.path() / "package.zip";
  std::ofstream(package, std::ios::binary) << MakeZip(test.entries);

  auto run = [&](unsigned threads) {
    if (!on_disk) return std::optional<Outcome>(Extract(test, package, threads));
    return ExtractOnDisk(test, package, scratch.path() / ("out" + std::to_string(threads)),
                         threads);
  };
  const std::optional<Outcome> one = run(1);
  if (!one) GTEST_SKIP() << "its fixture can't be made on this system's disk";
  EXPECT_EQ(one->listing.find(".~"), std::string::npos) << one->listing;
  const Outcome expected = ExpectedOutcome(test);
  if (!on_disk) {
    EXPECT_EQ(Describe(*one), Describe(expected)) << "what the entries give";
  } else if (one->failure.empty()) {
    EXPECT_EQ(DescribeEnd(*one), DescribeEnd(expected)) << "what the entries give";
  } else {
    EXPECT_EQ(one->failure, expected.failure) << "what the entries give";
  }
  for (const unsigned threads : {2u, 4u, 16u}) {
    const std::optional<Outcome> many = run(threads);
    EXPECT_EQ(Describe(*many), Describe(*one)) << threads << " threads";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelWalk,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(Where::kInMemory, Where::kOnDisk)),
                         [](const ::testing::TestParamInfo<std::tuple<ParallelCase, Where>>& info) {
                           std::string name;
                           for (const char* c = std::get<0>(info.param).what; *c != '\0'; ++c) {
                             if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                           }
                           return name + (std::get<1>(info.param) == Where::kOnDisk ? "_OnDisk"
                                                                                    : "_InMemory");
                         });

// An abort that comes while a large entry is written stops it within a
// MiB or so of output, however the entry is read: whole in one piece (one
// thread, or ahead on the pool), or streamed through the pipeline. The
// entry leaves nothing behind (no file, no temporary one), and the walk
// ends aborted.
TEST(ParallelWalk, AnAbortStopsALargeEntryWithinAMibOfOutput) {
  Scratch scratch;
  const std::string text = testing::HalfCompressibleText(std::size_t{12} << 20);
  constexpr std::size_t kFlagAt = std::size_t{1} << 20;
  struct Form {
    const char* what;
    bool deflated;
    unsigned threads;
    std::uint64_t whole_entry_bound;
    // What may still be written once the flag is set: the slice between two
    // reads of it, the file's buffer, and for the pipeline the chunks
    // already on their way to the writer (two of 1 MiB).
    std::size_t most_after;
  };
  constexpr std::size_t kBuffer = 256 * 1024;
  const Form forms[] = {
      {"stored, whole, one thread", false, 1, kSmallBound, walk::kAbortSlice + kBuffer},
      {"deflated, whole, one thread", true, 1, kSmallBound, walk::kAbortSlice + kBuffer},
      {"stored, whole, ahead", false, 4, std::uint64_t{64} << 20, walk::kAbortSlice + kBuffer},
      {"deflated, whole, ahead", true, 4, std::uint64_t{64} << 20, walk::kAbortSlice + kBuffer},
      {"stored, piped", false, 4, kSmallBound, walk::kAbortSlice + kBuffer + (2u << 20)},
      {"deflated, piped", true, 4, kSmallBound, walk::kAbortSlice + kBuffer + (2u << 20)},
  };
  for (const Form& form : forms) {
    ZipEntry entry{"large.bin", text};
    if (form.deflated) {
      entry.method = Z_DEFLATED;
      entry.stored = testing::Deflated(text);
    }
    const fs::path package = scratch.path() / (std::string(form.what) + ".zip");
    std::ofstream(package, std::ios::binary) << MakeZip({ZipEntry{"first.txt", "first"}, entry});

    MemoryTree tree;
    std::int32_t abort_flag = 0;
    std::size_t largest = 0;
    tree.on_write = [&](std::size_t size) {
      largest = std::max(largest, size);
      if (size >= kFlagAt) __atomic_store_n(&abort_flag, 1, __ATOMIC_RELEASE);
    };
    ExtractionOptions options;
    options.threads = form.threads;
    options.abort_flag = &abort_flag;
    options.whole_entry_bound = form.whole_entry_bound;
    ExtractionReport report;
    std::string failure;
    try {
      Unzipper reader(package.string(), "");
      const std::unique_ptr<platform::OutputFolder> root = tree.OpenRoot();
      WriteAllEntries(reader, *root, {}, options, report);
    } catch (const Failure& thrown) {
      failure = thrown.code();
    }
    EXPECT_EQ(failure, failure_code::kAborted) << form.what;
    EXPECT_GE(largest, kFlagAt) << form.what;
    EXPECT_LE(largest, kFlagAt + form.most_after) << form.what;
    // The first entry may not be in place yet when the large one, ahead of
    // its turn, meets the abort.
    const std::string listing = tree.Listing();
    EXPECT_TRUE(listing.empty() || listing == "first.txt = first\n") << form.what << "\n"
                                                                     << listing;
  }
}

// Extracts `package` into `target`, which must end with `failure`, and
// lists what is left there: every name, and each file's size and CRC-32.
std::string ExtractAndList(const fs::path& package, const fs::path& target,
                           const std::string& password, const ExtractionOptions& options,
                           const std::string& failure) {
  std::string archive_path = package.string();
  std::string target_folder = target.string();
  std::string thrown_message;
  try {
    ExtractArchive(archive_path, target_folder, password, options);
  } catch (const Failure& thrown) {
    thrown_message = thrown.what();
  }
  EXPECT_EQ(thrown_message, failure);
  std::vector<std::string> names;
  for (const fs::directory_entry& file : fs::recursive_directory_iterator(target)) {
    names.push_back(fs::relative(file.path(), target).generic_string());
  }
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) {
    listing += name;
    if (fs::is_regular_file(target / name)) {
      std::ifstream in(target / name, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
      listing += " " + std::to_string(bytes.size()) + " " +
                 std::to_string(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()),
                                      static_cast<uInt>(bytes.size())));
    }
    listing += "\n";
  }
  return listing;
}

// The same packages into a folder of the system's: the nameless files and
// their links, and nothing left beside the tree.
TEST(ParallelWalkOnDisk, WritesWhatOneThreadWrites) {
  Scratch scratch;
  const std::vector<ZipEntry> entries =
      With(ManyFiles(400), [](auto& e) { e[333].crc = kWrongCrc; });
  const fs::path package = scratch.path() / "package.zip";
  std::ofstream(package, std::ios::binary) << MakeZip(entries);
  std::vector<std::string> listings;
  for (const unsigned threads : {1u, 4u}) {
    ExtractionOptions options;
    options.threads = threads;
    listings.push_back(ExtractAndList(package, scratch.path() / ("out" + std::to_string(threads)),
                                      "", options,
                                      "Error -105 openinginternal file 'f333' in zip"));
  }
  EXPECT_EQ(listings[1], listings[0]);
  EXPECT_EQ(listings[0].find(".~"), std::string::npos);
}

// Big entries through the pipeline into a folder of the system's: the same
// files with the same bytes, the same failure, and no temporary file left.
TEST(ParallelWalkOnDisk, PipelinesBigEntriesAsOneThreadWritesThem) {
  Scratch scratch;
  const fs::path package = scratch.path() / "package.zip";
  std::ofstream(package, std::ios::binary)
      << MakeZip(WithBigEntries([](auto& e) { e.back().crc = kWrongCrc; }));
  std::vector<std::string> listings;
  for (const unsigned threads : {1u, 4u}) {
    ExtractionOptions options;
    options.threads = threads;
    options.whole_entry_bound = kSmallBound;
    listings.push_back(ExtractAndList(package, scratch.path() / ("out" + std::to_string(threads)),
                                      "secret", options,
                                      "Error -105 openinginternal file 'x/y/f59' in zip"));
  }
  EXPECT_EQ(listings[1], listings[0]);
  EXPECT_NE(listings[0].find("x/big2 " + std::to_string(BigText().size())), std::string::npos)
      << listings[0];
  EXPECT_EQ(listings[0].find(".~"), std::string::npos);
}

TEST(ThreadPool, AGroupWaitsForItsRunningTasksAndIdleThreadsEndWhenAsked) {
  ThreadPool pool;
  std::atomic<bool> finished{false};
  {
    std::promise<void> started;
    ThreadPool::Group group(pool);
    group.Run([&] {
      started.set_value();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      finished.store(true);
    });
    started.get_future().wait();
    group.Finish();
    EXPECT_TRUE(finished.load());
  }
  EXPECT_EQ(pool.thread_count(), 1u);
  pool.EndIdleThreads();
  EXPECT_EQ(pool.thread_count(), 0u);
}

}  // namespace
}  // namespace addon
