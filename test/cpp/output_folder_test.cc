// The POSIX writer, run both ways new files can start: nameless (O_TMPFILE,
// linked to their name) and under a temporary name. Either way a file shows
// only once placed, never lands on what a link points at, never replaces
// an existing name unless asked to, and leaves nothing behind when dropped.
#include "platform/posix/output_folder.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

namespace addon::platform {
namespace {

using Placement = TemporaryFile::Placement;

// Packs a date and time the way zip entries carry them: the date in the high 16 bits, the time in
// the low 16, seconds halved, so an odd second is lost. Dos(2020, 1, 1, 12, 0, 0) has date (40 <<
// 9) | (1 << 5) | 1 = 0x5021 and time 12 << 11 = 0x6000, giving 0x50216000. Nothing is
// range-checked, which lets a test build a month of 0.
std::uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, so the file is flushed and closed when the statement ends and later
// calls see all of its bytes. A file already at the path is truncated.
void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a fresh directory and an output folder opened on it, in the form the test
// parameter names.
class OutputFolderTest : public ::testing::TestWithParam<NewFiles> {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's in place, so it needs a mutable string, and dir_
    // can be set only after it has run.
    std::string pattern = std::filesystem::temp_directory_path() / "addon-output-folder-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    folder_ = OpenOutputFolder(dir_, GetParam());
    ASSERT_TRUE(folder_);
  }
  void TearDown() override {
    folder_.reset();
    std::filesystem::remove_all(dir_);
  }

  // Lists raw directory entries without following them, so a dangling link counts, and so would a
  // temporary name left behind. The set makes comparisons independent of the order readdir gives.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    DIR* listing = opendir(dir_.c_str());
    while (dirent* item = readdir(listing)) {
      const std::string name = item->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(listing);
    return names;
  }

  // The file is itself the stream buffer that the short-lived ostream writes through. Destroying
  // an ostream doesn't flush its buffer, so bytes may still be pending when the file is returned;
  // placing it has to bring them along. Null when no file could be made.
  std::unique_ptr<TemporaryFile> Written(const std::string& text) {
    std::unique_ptr<TemporaryFile> file = folder_->CreateTemporaryFile();
    if (file) std::ostream(file.get()) << text;
    return file;
  }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  std::string dir_;
  std::unique_ptr<OutputFolder> folder_;
};

TEST_P(OutputFolderTest, ANewNameIsLinkedOnlyOncePlaced) {
  std::unique_ptr<TemporaryFile> file = Written("new bytes");
  ASSERT_TRUE(file);
  // Written but not placed: the name is free, and a nameless file has no
  // name in the folder at all.
  EXPECT_FALSE(Names().count("a.txt"));
  if (GetParam() == NewFiles::kNamelessWhereOffered) {
    EXPECT_TRUE(Names().empty());
  }
  const Placement placed = file->PlaceAsNew("a.txt");
  if (placed == Placement::kNameInUse) {
    // The named form always looks first, as a replacement does.
    EXPECT_EQ(GetParam(), NewFiles::kNamed);
    // Nothing holds the name at this point, so the replacement must also accept a look that found
    // no file, and must work on the same object PlaceAsNew has just turned down.
    ASSERT_TRUE(file->ReplaceInto("a.txt", folder_->Inspect("a.txt")));
  } else {
    EXPECT_EQ(placed, Placement::kPlaced);
  }
  // Dropping a placed file must not take the placed name away; the exact listing below also shows
  // that no temporary name remains.
  file.reset();
  EXPECT_EQ(Names(), std::set<std::string>{"a.txt"});
  EXPECT_EQ(ReadText(Path("a.txt")), "new bytes");
}

TEST_P(OutputFolderTest, ANameInUseIsNeverTakenWithoutAskingAndThenReplacedWithItsMode) {
  WriteText(Path("a.txt"), "old bytes");
  // chmod is not subject to the umask, so the old file has exactly this mode and the check at the
  // end can tell whether the replacement kept it.
  chmod(Path("a.txt").c_str(), 0640);
  std::unique_ptr<TemporaryFile> file = Written("new bytes");
  // A refused placement leaves both sides intact: the old file keeps its bytes, and the new one
  // can still be handed to ReplaceInto.
  ASSERT_EQ(file->PlaceAsNew("a.txt"), Placement::kNameInUse);
  EXPECT_EQ(ReadText(Path("a.txt")), "old bytes");
  const ExistingFile existing = folder_->Inspect("a.txt");
  ASSERT_EQ(existing.kind, ExistingFile::Kind::kRegularFile);
  ASSERT_TRUE(file->ReplaceInto("a.txt", existing));
  file.reset();
  EXPECT_EQ(Names(), std::set<std::string>{"a.txt"});
  EXPECT_EQ(ReadText(Path("a.txt")), "new bytes");
  struct stat status;
  ASSERT_EQ(stat(Path("a.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
}

TEST_P(OutputFolderTest, ALinkAtTheNameIsNeitherFollowedNorReplaced) {
  WriteText(Path("outside"), "outside bytes");
  ASSERT_EQ(symlink(Path("outside").c_str(), Path("link").c_str()), 0);
  // A link to nothing is the harder case: a check that follows links finds no file there and would
  // take the name for free.
  ASSERT_EQ(symlink(Path("missing").c_str(), Path("dangling").c_str()), 0);
  for (const char* name : {"link", "dangling"}) {
    std::unique_ptr<TemporaryFile> file = Written("package bytes");
    ASSERT_EQ(file->PlaceAsNew(name), Placement::kNameInUse) << name;
    EXPECT_EQ(folder_->Inspect(name).kind, ExistingFile::Kind::kRefused) << name;
  }
  EXPECT_EQ(ReadText(Path("outside")), "outside bytes");
  EXPECT_EQ(Names(), (std::set<std::string>{"dangling", "link", "outside"}));
  // Had the dangling link been followed while creating a file, its target would exist now.
  EXPECT_EQ(access(Path("missing").c_str(), F_OK), -1);
}

TEST_P(OutputFolderTest, AnExistingSubfolderIsOpenedAheadButNeverMadeNorReachedThroughALink) {
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0777), 0);
  WriteText(Path("file"), "a file");
  ASSERT_EQ(symlink(Path("folder").c_str(), Path("link").c_str()), 0);
  EXPECT_TRUE(folder_->OpenExistingSubfolder("folder"));
  // Three ways to be refused: nothing there, something that is no folder, and a link whose target
  // is a real folder, which would open if links were followed.
  for (const char* name : {"missing", "file", "link"}) {
    EXPECT_FALSE(folder_->OpenExistingSubfolder(name)) << name;
  }
  EXPECT_EQ(Names(), (std::set<std::string>{"file", "folder", "link"}));
}

TEST_P(OutputFolderTest, AFileDroppedAtAnyStepLeavesNothingBehind) {
  WriteText(Path("kept"), "kept bytes");
  // The returned pointer is discarded, so the file is destroyed at the end of this statement
  // without having been offered a name.
  Written("dropped after writing");
  std::unique_ptr<TemporaryFile> refused = Written("dropped after a look");
  ASSERT_EQ(refused->PlaceAsNew("kept"), Placement::kNameInUse);
  refused.reset();
  EXPECT_EQ(Names(), std::set<std::string>{"kept"});
  EXPECT_EQ(ReadText(Path("kept")), "kept bytes");
}

TEST_P(OutputFolderTest, TimesAreLocalTimeWithDaylightSavingAndABadValueChangesNothing) {
  const char* zone = std::getenv("TZ");
  // Copied, because the pointer from getenv may no longer be valid once setenv has changed the
  // variable.
  const std::string saved = zone ? zone : "";
  // Central European time without the time-zone database: UTC+1, and UTC+2
  // from the last Sunday of March to the last Sunday of October.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  tzset();
  // Opened again so that the folder under test starts out with the zone just set.
  folder_ = OpenOutputFolder(dir_, GetParam());
  // The order matters: winter, summer, summer, winter crosses the daylight-saving change in both
  // directions, so an offset remembered from an earlier file and wrongly reused would show. Noon
  // in winter is 11:00 UTC, 1577836800 + 39600 = 1577876400.
  const struct {
    const char* name;
    std::uint32_t dos;
    std::time_t expected;  // 0: the time the file got when it was written
  } cases[] = {
      {"winter", Dos(2020, 1, 1, 12, 0, 0), 1577876400},  // 11:00 UTC
      {"summer", Dos(2020, 7, 1, 12, 0, 0), 1593597600},  // 10:00 UTC
      {"summer-again", Dos(2020, 7, 1, 12, 0, 0), 1593597600},
      {"winter-again", Dos(2020, 1, 1, 12, 0, 0), 1577876400},
      {"month-zero", Dos(2020, 0, 1, 12, 0, 0), 0},
  };
  const std::time_t before = std::time(nullptr);
  for (const auto& c : cases) {
    std::unique_ptr<TemporaryFile> file = Written(c.name);
    file->SetTime(c.dos);
    // Covers the named form, which answers kNameInUse even for a free name; ReplaceInto then
    // finishes the job.
    if (file->PlaceAsNew(c.name) == Placement::kNameInUse) {
      ASSERT_TRUE(file->ReplaceInto(c.name, folder_->Inspect(c.name)));
    }
  }
  for (const auto& c : cases) {
    struct stat status;
    ASSERT_EQ(stat(Path(c.name).c_str(), &status), 0) << c.name;
    if (c.expected != 0) {
      EXPECT_EQ(status.st_mtime, c.expected) << c.name;
    } else {
      // One second of slack, since the clock that stamps files and std::time need not tick over at
      // the same instant.
      EXPECT_GE(status.st_mtime, before - 1) << c.name;
    }
  }
  // An unset TZ and an empty one mean different zones, so a variable that wasn't there is removed
  // rather than set to an empty string.
  if (zone) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  // Makes the C library read the restored variable, so that later tests in this process don't keep
  // the Central European rules.
  tzset();
}

// A file made under its own name: never over anything standing there, in
// place once complete, and removed when dropped only while its name still
// holds it.
TEST_P(OutputFolderTest, AFileMadeUnderItsNameTakesOnlyAFreeNameAndGoesOnlyWhileItHoldsIt) {
  using Outcome = OutputFolder::NamedFile::Outcome;
  WriteText(Path("taken"), "taken bytes");
  ASSERT_EQ(symlink(Path("missing").c_str(), Path("dangling").c_str()), 0);
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0777), 0);
  // A file, a link to nothing and a folder each count as a name in use; the checks after the loop
  // show that the link was not written through and the file not truncated.
  for (const char* name : {"taken", "dangling", "folder"}) {
    EXPECT_EQ(folder_->CreateNamedFile(name).outcome, Outcome::kNameInUse) << name;
  }
  EXPECT_EQ(access(Path("missing").c_str(), F_OK), -1);
  EXPECT_EQ(ReadText(Path("taken")), "taken bytes");

  OutputFolder::NamedFile kept = folder_->CreateNamedFile("kept");
  ASSERT_EQ(kept.outcome, Outcome::kMade);
  std::ostream(kept.file.get()) << "kept bytes";
  kept.file->SetTime(Dos(2020, 1, 1, 12, 0, 0));
  // The file already stands under this name, yet placing it must answer kPlaced rather than find
  // itself in the way.
  EXPECT_EQ(kept.file->PlaceAsNew("kept"), Placement::kPlaced);
  kept.file.reset();
  EXPECT_EQ(ReadText(Path("kept")), "kept bytes");

  // Dropped: gone from its name.
  OutputFolder::NamedFile dropped = folder_->CreateNamedFile("dropped");
  ASSERT_EQ(dropped.outcome, Outcome::kMade);
  std::ostream(dropped.file.get()) << std::string(300 * 1024, 'x');
  EXPECT_TRUE(Names().count("dropped"));
  dropped.file.reset();
  EXPECT_FALSE(Names().count("dropped"));

  // Replaced by someone else meanwhile: what stands there now stays.
  OutputFolder::NamedFile replaced = folder_->CreateNamedFile("replaced");
  ASSERT_EQ(replaced.outcome, Outcome::kMade);
  WriteText(Path("other"), "someone else's");
  // rename puts another file at the name, while the object still has its own, now nameless, file
  // open. Removing by name alone when dropped would delete the other one.
  ASSERT_EQ(rename(Path("other").c_str(), Path("replaced").c_str()), 0);
  replaced.file.reset();
  EXPECT_EQ(ReadText(Path("replaced")), "someone else's");
  // "dropped" is gone, "other" was moved away by the rename, and "missing" was never made.
  EXPECT_EQ(Names(), (std::set<std::string>{"dangling", "folder", "kept", "replaced", "taken"}));
}

INSTANTIATE_TEST_SUITE_P(BothWays, OutputFolderTest,
                         ::testing::Values(NewFiles::kNamelessWhereOffered, NewFiles::kNamed),
                         [](const ::testing::TestParamInfo<NewFiles>& info) {
                           // Becomes the suffix of each test's name, where gtest allows no spaces
                           // or punctuation such as dashes.
                           return info.param == NewFiles::kNamed ? "Named" : "Nameless";
                         });

}  // namespace
}  // namespace addon::platform
