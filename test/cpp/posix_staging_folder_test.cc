// POSIX staging folders, run with renameat2's flags and with each fallback
// for file systems that lack them: the move never replaces anything, the
// replace leaves the new tree at the target and nothing else, a tree is
// removed without following its links, and a free leftover goes while a
// held one stays.
#include "platform/posix/staging_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>

namespace addon::platform {
namespace {

namespace fs = std::filesystem;
using Outcome = StagingFolder::Outcome;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Writes `name` with `text` into the staging folder through its output folder.
void WriteEntry(StagingFolder& staging, const std::string& name, const std::string& text) {
  const std::unique_ptr<OutputFolder> folder = staging.OpenOutput();
  ASSERT_TRUE(folder);
  std::unique_ptr<TemporaryFile> file = folder->CreateTemporaryFile();
  ASSERT_TRUE(file);
  {
    std::ostream out(file.get());
    out << text;
    ASSERT_TRUE(out.flush());
  }
  ASSERT_EQ(file->PlaceAsNew(name), TemporaryFile::Placement::kPlaced);
}

class StagingFolderTest : public ::testing::TestWithParam<RenameFlags> {
 protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "addon-staging-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    target_ = dir_ / "app";
    outside_ = dir_ / "outside";
    fs::create_directories(outside_ / "inner");
    WriteText(outside_ / "kept.txt", "kept");
    WriteText(outside_ / "inner" / "also.txt", "also");
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::unique_ptr<TargetParent> Parent() { return OpenTargetParent(target_.string(), GetParam()); }

  // The names in the scratch folder besides the outside folder.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path() != outside_) names.insert(entry.path().filename().string());
    }
    return names;
  }

  void ExpectOutsideWhole() const {
    EXPECT_EQ(ReadText(outside_ / "kept.txt"), "kept");
    EXPECT_EQ(ReadText(outside_ / "inner" / "also.txt"), "also");
    struct stat status;
    ASSERT_EQ(stat((outside_ / "kept.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_nlink, 1u);
  }

  // A symbolic link to the outside folder, one to a file in it and a hard
  // link to that file, in `folder` and in a subfolder of it.
  void PlantLinks(const fs::path& folder) const {
    for (const fs::path& inner : {folder, folder / "sub"}) {
      fs::create_directories(inner);
      fs::create_directory_symlink(outside_, inner / "folder-link");
      fs::create_symlink(outside_ / "kept.txt", inner / "file-link");
      fs::create_hard_link(outside_ / "kept.txt", inner / "hard-link");
    }
  }

  fs::path dir_;
  fs::path target_;
  fs::path outside_;
};

TEST_P(StagingFolderTest, MovesIntoAMissingTargetWhole) {
  auto parent = Parent();
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->KindOfTarget(), PathKind::kMissing);
  auto staging = parent->CreateStagingFolder();
  ASSERT_TRUE(staging);
  WriteEntry(*staging, "a.txt", "new");
  ASSERT_EQ(Names().size(), 1u);
  EXPECT_EQ(Names().begin()->rfind(".app.addon-staging-", 0), 0u);
  EXPECT_EQ(staging->MoveIntoPlace(), Outcome::kDone);
  staging.reset();
  EXPECT_EQ(Names(), std::set<std::string>{"app"});
  EXPECT_EQ(ReadText(target_ / "a.txt"), "new");
}

TEST_P(StagingFolderTest, NeverReplacesWhatAppearedAtTheTarget) {
  auto parent = Parent();
  auto staging = parent->CreateStagingFolder();
  ASSERT_TRUE(staging);
  WriteEntry(*staging, "a.txt", "new");
  // An empty folder is what a plain rename would replace.
  fs::create_directory(target_);
  EXPECT_EQ(staging->MoveIntoPlace(), Outcome::kTargetExists);
  staging.reset();
  EXPECT_EQ(Names(), std::set<std::string>{"app"});
  EXPECT_TRUE(fs::is_empty(target_));
}

TEST_P(StagingFolderTest, ReplacesTheOldFolderAndRemovesItsTreeWithoutFollowingLinks) {
  fs::create_directories(target_ / "keep");
  WriteText(target_ / "keep" / "old.txt", "old");
  PlantLinks(target_);
  chmod(target_.c_str(), 0750);
  auto parent = Parent();
  EXPECT_EQ(parent->KindOfTarget(), PathKind::kFolder);
  auto staging = parent->CreateStagingFolder();
  ASSERT_TRUE(staging);
  WriteEntry(*staging, "a.txt", "new");
  double removal_seconds = -1;
  EXPECT_EQ(staging->ReplaceTarget(removal_seconds), Outcome::kDone);
  EXPECT_GE(removal_seconds, 0);
  staging.reset();
  EXPECT_EQ(Names(), std::set<std::string>{"app"});
  EXPECT_EQ(ReadText(target_ / "a.txt"), "new");
  EXPECT_FALSE(fs::exists(target_ / "keep"));
  struct stat status;
  ASSERT_EQ(stat(target_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0750u);  // the old folder's
  ExpectOutsideWhole();
}

TEST_P(StagingFolderTest, ReplaceOfAMissingTargetMovesIn) {
  auto staging = Parent()->CreateStagingFolder();
  ASSERT_TRUE(staging);
  double removal_seconds = -1;
  EXPECT_EQ(staging->ReplaceTarget(removal_seconds), Outcome::kDone);
  EXPECT_EQ(removal_seconds, 0);
  EXPECT_TRUE(fs::is_directory(target_));
}

TEST_P(StagingFolderTest, ReplaceRefusesALinkAtTheTarget) {
  fs::create_directory_symlink(outside_, target_);
  auto parent = Parent();
  EXPECT_EQ(parent->KindOfTarget(), PathKind::kOther);
  auto staging = parent->CreateStagingFolder();
  ASSERT_TRUE(staging);
  double removal_seconds = 0;
  EXPECT_EQ(staging->ReplaceTarget(removal_seconds), Outcome::kTargetExists);
  staging.reset();
  EXPECT_TRUE(fs::is_symlink(target_));
  EXPECT_EQ(Names(), std::set<std::string>{"app"});
  ExpectOutsideWhole();
}

TEST_P(StagingFolderTest, AStagingFolderDroppedGoesWithEverythingInItLinksNotFollowed) {
  auto staging = Parent()->CreateStagingFolder();
  ASSERT_TRUE(staging);
  WriteEntry(*staging, "a.txt", "new");
  PlantLinks(dir_ / *Names().begin());
  staging.reset();
  EXPECT_TRUE(Names().empty());
  ExpectOutsideWhole();
}

TEST_P(StagingFolderTest, LeftoversWhoseLockIsFreeGoAndHeldOnesStay) {
  auto parent = Parent();
  auto live = parent->CreateStagingFolder();
  ASSERT_TRUE(live);
  const std::string live_name = *Names().begin();
  const fs::path leftover = dir_ / ".app.addon-staging-0badf00d";
  PlantLinks(leftover);
  // Held by another open file description, as another process holds it.
  const fs::path held = dir_ / ".app.addon-staging-12345678";
  fs::create_directory(held);
  const int held_fd = open(held.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(held_fd, 0);
  ASSERT_EQ(flock(held_fd, LOCK_EX | LOCK_NB), 0);

  Parent()->RemoveLeftovers();
  EXPECT_EQ(Names(), (std::set<std::string>{live_name, held.filename().string()}));
  ExpectOutsideWhole();
  close(held_fd);
  live.reset();
  Parent()->RemoveLeftovers();
  EXPECT_TRUE(Names().empty());
}

std::string FlagsName(const ::testing::TestParamInfo<RenameFlags>& info) {
  if (info.param.no_replace && info.param.exchange) return "Renameat2";
  if (info.param.no_replace) return "WithoutExchange";
  return "WithoutEither";
}

INSTANTIATE_TEST_SUITE_P(Flags, StagingFolderTest,
                         ::testing::Values(RenameFlags{true, true}, RenameFlags{true, false},
                                           RenameFlags{false, false}),
                         FlagsName);

}  // namespace
}  // namespace addon::platform
