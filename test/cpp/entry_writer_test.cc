// The writer's decisions, entry by entry: what is written, skipped or
// replaced, and which failures end the walk. Each case runs over the folder
// in memory and, where the outcome is the platform's own and its fixture can
// be made here, over a real folder of the system's. Both are listed the same
// way, so one expected listing serves both.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "archive/extract_archive.h"
#include "archive/unzipper.h"
#include "common/failure.h"
#include "platform/file_system.h"
#include "platform/memory/memory_folder.h"
#include "zip_builder.h"

namespace addon {
namespace {

namespace fs = std::filesystem;
using platform::memory::MemoryTree;
using testing::MakeZip;
using testing::ZipEntry;

// What stands in the target folder before the walk.
struct Standing {
  enum class Kind {
    kFolder,
    kReadOnlyFolder,
    kFile,
    kReadOnlyFile,
    kLinkToFile,    // a link to a file outside the target
    kLinkToFolder,  // a link to a folder outside the target
    kPackage,       // the package being read, under a name in the target
  };
  Kind kind;
  std::string path;
  std::string bytes = {};
};
using Kind = Standing::Kind;

struct WriterCase {
  const char* name;  // the test's name
  std::vector<Standing> before;
  std::vector<ZipEntry> entries;
  // The target folder afterwards, as MemoryTree::Listing writes it; a file
  // that holds the package shows as "<package>".
  std::string after;
  const char* failure = nullptr;  // the kind of Failure that ends the walk
  std::string message = {};
  EntryNameMap names = {};
  // Faults only the folder in memory can be made to show.
  std::optional<std::size_t> free_space = std::nullopt;
  std::vector<std::string> refused_renames = {};
};

const WriterCase kCases[] = {
    {"FilesAndFoldersAreMadeAsTheNamesSay",
     {},
     {{"a/b/c.txt", "abc"}, {"d/", ""}, {"top.txt", "top"}, {"empty", ""}},
     "a/\na/b/\na/b/c.txt = abc\nd/\nempty = \ntop.txt = top\n"},
    {"NamesThatCouldLeaveTheTargetOrHoldAZeroAreSkipped",
     {},
     {{"../x", "bad"},
      {"a/../../x", "bad"},
      {"/x", "bad"},
      {"\\x", "bad"},
      {"C:x", "bad"},
      {std::string("y\0z", 3), "bad"},
      {"", "bad"},
      {"a..b/..c", "ok"}},
     "a..b/\na..b/..c = ok\n"},
    {"AnExistingFileIsRewritten",
     {{Kind::kFile, "x.txt", "old"}},
     {{"x.txt", "new"}},
     "x.txt = new\n"},
    {"AReadOnlyFileStaysAsItWas",
     {{Kind::kReadOnlyFile, "ro.txt", "old"}},
     {{"ro.txt", "new"}, {"after.txt", "after"}},
     "after.txt = after\nro.txt = old (read-only)\n"},
    {"AFolderAtAFilesNameStays",
     {{Kind::kFolder, "x"}},
     {{"x", "data"}, {"y", "y"}},
     "x/\ny = y\n"},
    {"ALinkAtAFilesNameIsNotFollowed",
     {{Kind::kLinkToFile, "l"}},
     {{"l", "data"}, {"y", "y"}},
     "l ->\ny = y\n"},
    {"NothingIsWrittenThroughALinkToAFolder",
     {{Kind::kLinkToFolder, "l"}},
     {{"l/x.txt", "data"}, {"l/", ""}, {"y", "y"}},
     "l ->\ny = y\n"},
    {"AFileWhereAFolderIsNeededSkipsWhatLiesBelowIt",
     {{Kind::kFile, "f", "file"}},
     {{"f/x.txt", "x"}, {"f/g/", ""}, {"y", "y"}},
     "f = file\ny = y\n"},
    {"OfTwoEntriesOfOneNameTheLaterStays", {}, {{"x", "first"}, {"x", "second"}}, "x = second\n"},
    // The folder in memory names its temporary files so; a file of such a
    // name is no temporary one and must not be taken for one.
    {"AnEntryNamedLikeATemporaryFileIsWritten",
     {},
     {{".~tmp2", "a"}, {"b", "b"}},
     ".~tmp2 = a\nb = b\n"},
    {"ThePackageItselfIsNeverWrittenOver",
     {{Kind::kPackage, "pkg.zip"}},
     {{"pkg.zip", "written over"}, {"y", "y"}},
     "pkg.zip = <package>\ny = y\n"},
    {"AFolderThatTakesNoNewNamesSkipsItsEntries",
     {{Kind::kReadOnlyFolder, "locked"}},
     {{"locked/x", "x"}, {"locked/sub/y", "y"}, {"z", "z"}},
     "locked/\nz = z\n"},
    {"ARenamedEntryIsWrittenAndCheckedUnderItsNewName",
     {},
     {{"a.txt", "a"}, {"c.txt", "c"}},
     "sub/\nsub/b.txt = a\n",
     nullptr,
     {},
     {{"a.txt", "sub/b.txt"}, {"c.txt", "../c.txt"}}},
    {"ACrcMismatchEndsTheWalkAndTheExistingFileStays",
     {{Kind::kFile, "b.txt", "old"}},
     {{"a.txt", "a"}, {"b.txt", "new", 0, 0x12345678}, {"c.txt", "c"}},
     "a.txt = a\nb.txt = old\n",
     failure_code::kEntryCheck,
     "Error -105 openinginternal file 'b.txt' in zip"},
    {"AnUnsupportedMethodEndsTheWalkBeforeAFileIsMade",
     {},
     {{"a.txt", "a"}, {"m.bin", "data", 12}, {"c.txt", "c"}},
     "a.txt = a\n",
     failure_code::kEntryOpen,
     "Error 4294967193 opening internal file 'm.bin' in zip"},
    {"AFullDiskEndsTheWalkAndTheExistingFileStays",
     {{Kind::kFile, "b.txt", "old"}},
     {{"a.txt", "a"}, {"b.txt", "longer than what is left"}, {"c.txt", "c"}},
     "a.txt = a\nb.txt = old\n",
     failure_code::kEntryRead,
     "Error -1 reading internal file 'b.txt' in zip",
     {},
     4},
    {"AFileThatCantBePutInPlaceIsSkipped",
     {{Kind::kFile, "x", "old"}},
     {{"x", "new"}, {"y", "y"}},
     "x = old\ny = y\n",
     nullptr,
     {},
     {},
     std::nullopt,
     {"x"}},
};

enum class Folder { kMemory, kSystem };

// Failures name the case, not its bytes.
void PrintTo(const WriterCase& test, std::ostream* out) { *out << test.name; }
void PrintTo(Folder folder, std::ostream* out) {
  *out << (folder == Folder::kMemory ? "in memory" : "on the system");
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

bool OwnerMayWrite(const fs::path& path) {
  return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

// The real folder listed as MemoryTree::Listing lists the one in memory.
void ListSystemFolder(const fs::path& folder, const std::string& prefix, std::string& out) {
  std::vector<fs::path> children;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    children.push_back(entry.path());
  }
  std::sort(children.begin(), children.end(), [](const fs::path& a, const fs::path& b) {
    return a.filename().string() < b.filename().string();
  });
  for (const fs::path& child : children) {
    const std::string path = prefix + child.filename().string();
    const fs::file_status status = fs::symlink_status(child);
    if (fs::is_symlink(status)) {
      out += path + " ->\n";
    } else if (fs::is_directory(status)) {
      out += path + "/\n";
      ListSystemFolder(child, path + "/", out);
    } else {
      const std::string bytes = ReadWhole(child);
      out += path + " = " +
             (bytes.size() > 64 ? "<" + std::to_string(bytes.size()) + " bytes>" : bytes) +
             (OwnerMayWrite(child) ? "" : " (read-only)") + "\n";
    }
  }
}

// A scratch folder of the test's own: the package, what links lead to, and
// the target folder "out".
class Scratch {
 public:
  Scratch() {
    // A name of its own: other builds may run the same tests at the same time.
    std::random_device random;
    for (;;) {
      path_ = fs::temp_directory_path() /
              ("addon-writer-" + std::to_string(random()) + "-" + std::to_string(random()));
      if (fs::create_directory(path_)) break;
    }
    fs::create_directories(path_ / "out");
    fs::create_directories(path_ / "outside");
    WriteWhole(path_ / "outside.txt", "outside");
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  ~Scratch() {
    std::error_code ignored;
    // Read-only folders would keep their names from being removed.
    for (auto it = fs::recursive_directory_iterator(path_, ignored);
         it != fs::recursive_directory_iterator(); it.increment(ignored)) {
      if (!it->is_symlink(ignored))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }
  fs::path out() const { return path_ / "out"; }

 private:
  fs::path path_;
};

// Makes the fixture in the real target folder; the reason why it can't be
// made here, if it can't. The package is to be written where a kPackage
// fixture stands.
std::optional<std::string> PlantOnTheSystem(const std::vector<Standing>& before,
                                            const Scratch& scratch, fs::path& package_path) {
  for (const Standing& standing : before) {
    const fs::path path = scratch.out() / standing.path;
    std::error_code error;
    switch (standing.kind) {
      case Kind::kFolder:
      case Kind::kReadOnlyFolder:
        fs::create_directories(path);
        break;
      case Kind::kFile:
      case Kind::kReadOnlyFile:
        WriteWhole(path, standing.bytes);
        break;
      case Kind::kPackage:
        package_path = path;
        break;
      case Kind::kLinkToFile:
        fs::create_symlink(scratch.path() / "outside.txt", path, error);
        break;
      case Kind::kLinkToFolder:
        fs::create_directory_symlink(scratch.path() / "outside", path, error);
        break;
    }
    if (error) return "no symbolic link can be made here: " + error.message();
    if (standing.kind == Kind::kReadOnlyFile || standing.kind == Kind::kReadOnlyFolder) {
      fs::permissions(path,
                      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                      fs::perm_options::remove);
      // Root, and Wine run by root, may write wherever it likes.
      const fs::path probe = standing.kind == Kind::kReadOnlyFile ? path : path / "probe";
      if (std::ofstream(probe, std::ios::app)) {
        if (standing.kind == Kind::kReadOnlyFolder) fs::remove(probe, error);
        return "this user may write what is read-only";
      }
    }
  }
  return std::nullopt;
}

void PlantInMemory(const std::vector<Standing>& before, MemoryTree& tree,
                   const std::string& package, const platform::FileIdentity& package_identity) {
  for (const Standing& standing : before) {
    switch (standing.kind) {
      case Kind::kFolder:
      case Kind::kReadOnlyFolder:
        tree.AddFolder(standing.path, standing.kind == Kind::kReadOnlyFolder);
        break;
      case Kind::kFile:
      case Kind::kReadOnlyFile:
        tree.AddFile(standing.path, standing.bytes, standing.kind == Kind::kReadOnlyFile);
        break;
      case Kind::kPackage:
        tree.AddFile(standing.path, package, false, package_identity);
        break;
      case Kind::kLinkToFile:
      case Kind::kLinkToFolder:
        tree.AddLink(standing.path);
        break;
    }
  }
}

class EntryWriter : public ::testing::TestWithParam<std::tuple<WriterCase, Folder>> {};

TEST_P(EntryWriter, Decides) {
  const auto& [test, folder] = GetParam();
  const std::string package = MakeZip(test.entries);
  Scratch scratch;
  fs::path package_path = scratch.path() / "package.zip";
  MemoryTree tree;
  tree.free_space = test.free_space;
  tree.refused_renames = test.refused_renames;

  if (folder == Folder::kSystem) {
    const std::optional<std::string> cannot = PlantOnTheSystem(test.before, scratch, package_path);
    if (cannot) GTEST_SKIP() << *cannot;
  }
  WriteWhole(package_path, package);
  Unzipper reader(package_path.string(), "");
  if (folder == Folder::kMemory) {
    PlantInMemory(test.before, tree, package, reader.package_identity());
  }

  std::unique_ptr<platform::OutputFolder> target =
      folder == Folder::kMemory ? tree.OpenRoot()
                                : platform::OpenOutputFolder(scratch.out().string());
  ASSERT_NE(target, nullptr);
  try {
    EXPECT_TRUE(WriteAllEntries(reader, *target, test.names));
    EXPECT_EQ(test.failure, nullptr) << "the walk went to its end";
  } catch (const Failure& failure) {
    ASSERT_NE(test.failure, nullptr) << failure.what();
    EXPECT_STREQ(failure.code(), test.failure);
    EXPECT_EQ(failure.what(), test.message);
  }
  target.reset();
  reader.Close();

  std::string after = test.after;
  const std::string placeholder = "<package>";
  if (const std::size_t at = after.find(placeholder); at != std::string::npos) {
    after.replace(at, placeholder.size(), "<" + std::to_string(package.size()) + " bytes>");
  }
  if (folder == Folder::kMemory) {
    EXPECT_EQ(tree.Listing(), after);
    EXPECT_EQ(tree.bad_names, std::vector<std::string>{}) << "names that are no single component";
  } else {
    std::string listing;
    ListSystemFolder(scratch.out(), "", listing);
    EXPECT_EQ(listing, after);
    EXPECT_EQ(ReadWhole(scratch.path() / "outside.txt"), "outside");
    EXPECT_TRUE(fs::is_empty(scratch.path() / "outside"));
  }
}

// Every case in memory; on the system those whose fixture a real folder can
// hold (a disk can't be made to fill or to refuse a rename here).
std::vector<std::tuple<WriterCase, Folder>> Runs() {
  std::vector<std::tuple<WriterCase, Folder>> runs;
  for (const WriterCase& test : kCases) {
    runs.emplace_back(test, Folder::kMemory);
    if (!test.free_space && test.refused_renames.empty()) runs.emplace_back(test, Folder::kSystem);
  }
  return runs;
}

INSTANTIATE_TEST_SUITE_P(Cases, EntryWriter, ::testing::ValuesIn(Runs()),
                         [](const ::testing::TestParamInfo<EntryWriter::ParamType>& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == Folder::kMemory ? "_InMemory"
                                                                              : "_OnTheSystem");
                         });

TEST(EntryWriterInMemory, GivesEachFileItsEntrysDateTime) {
  Scratch scratch;
  const fs::path package_path = scratch.path() / "package.zip";
  WriteWhole(package_path, MakeZip({{"a", "a", 0, std::nullopt, 0x00010000},
                                    {"b", "b", 0, std::nullopt, 0x5A2C6000}}));
  Unzipper reader(package_path.string(), "");
  MemoryTree tree;
  WriteAllEntries(reader, *tree.OpenRoot(), {});
  // A date-time that is none (month 0) is still handed on: the platform
  // decides what to make of it.
  EXPECT_EQ(tree.Find("a")->dos_date_time, 0x00010000u);
  EXPECT_EQ(tree.Find("b")->dos_date_time, 0x5A2C6000u);
}

}  // namespace
}  // namespace addon
