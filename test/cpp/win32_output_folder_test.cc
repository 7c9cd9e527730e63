// The Windows output folder against files that other programs hold open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "platform/file_system.h"
#include "platform/win32/win32_handle.h"

namespace addon::platform {
namespace {

namespace fs = std::filesystem;

std::string Contents(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

bool HoldsTemporaries(const fs::path& folder) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().rfind(".~", 0) == 0) return true;
  }
  return false;
}

class Win32OutputFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("addon-win32-folder-" + std::to_string(GetCurrentProcessId()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "out");
    fs::create_directories(root_ / "elsewhere");
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
};

// A file held open by another program that shares it for reading and
// writing but not for deleting can't be replaced by a rename; its bytes are
// copied into it instead, but only when it has no other name: through a
// hard link the copy would rewrite a file outside the target too.
TEST_F(Win32OutputFolderTest, CopiesIntoAHeldFileOnlyWhenItHasOneName) {
  const struct {
    const char* description;
    bool hard_link;
    bool placed;
    const char* afterwards;
  } cases[] = {
      {"one name: the bytes are copied in", false, true, "new"},
      {"a second name elsewhere: a failed entry, both names keep their bytes", true, false, "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const fs::path file = root_ / "out" / "held.txt";
    const fs::path other = root_ / "elsewhere" / "other.txt";
    fs::remove(file);
    fs::remove(other);
    Write(file, "old");
    if (c.hard_link) fs::create_hard_link(file, other);
    {
      Win32Handle holder(CreateFileA(file.string().c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr));
      ASSERT_TRUE(holder.valid());
      std::unique_ptr<OutputFolder> folder = OpenOutputFolder((root_ / "out").string());
      ASSERT_NE(folder, nullptr);
      const ExistingFile existing = folder->Inspect("held.txt");
      ASSERT_EQ(existing.kind, ExistingFile::Kind::kRegularFile);
      std::unique_ptr<TemporaryFile> temporary = folder->CreateTemporaryFile();
      ASSERT_NE(temporary, nullptr);
      {
        std::ostream output(temporary.get());
        output << "new";
      }
      EXPECT_EQ(temporary->ReplaceInto("held.txt", existing), c.placed);
    }
    EXPECT_EQ(Contents(file), c.afterwards);
    if (c.hard_link) {
      EXPECT_EQ(Contents(other), "old");
    }
    EXPECT_FALSE(HoldsTemporaries(root_ / "out"));
  }
}

}  // namespace
}  // namespace addon::platform
