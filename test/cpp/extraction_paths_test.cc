#include "archive/extraction_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace addon {
namespace {

struct PathCase {
  std::string input;
  std::string expected;
};

TEST(NormalizePath, FollowsTheFolderRules) {
  const PathCase cases[] = {
      {"", ""},
      {"a", "a"},
      {"a\\b\\c", "a/b/c"},
      {"./a/b", "a/b"},
      {"././a", "a"},
      {"a/./b", "a/b"},
      {"a/././b", "a/b"},
      {"a//b", "a/b"},
      {"a///b//c", "a/b/c"},
      {"//server/share", "//server/share"},  // the first character is never merged
      {"///x", "//x"},
      {"\\\\server\\share", "//server/share"},
      {"C:\\out\\/a", "C:/out/a"},
      {"a/b/../c", "a/c"},
      {"a/b/c/../../d", "a/d"},
      {"a/b/../../c", "a/../c"},  // the first segment stays
      {"a/../b", "a/../b"},
      {"../a", "../a"},
      {"/../a", "/../a"},
      {"x/../../a", "x/../../a"},
      {"a/b/..", "a/b/.."},  // only "/../" with a slash after it collapses
      {"a/b/../", "a/"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(NormalizePath(c.input), c.expected) << c.input;
}

TEST(ParentFolderOf, IsEverythingBeforeTheLastSeparator) {
  const PathCase cases[] = {
      {"", ""},          {"c.txt", ""}, {"a/b/c.txt", "a/b"},
      {"a/b/", "a/b"},   {"a\\b", "a"}, {"a\\b/c", "a\\b"},
      {"a/b\\c", "a/b"}, {"/x", ""},    {"C:\\out\\/a.txt", "C:\\out\\"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(ParentFolderOf(c.input), c.expected) << c.input;
}

TEST(LeavesTargetFolder, RefusesEveryNameThatCouldEscape) {
  const struct {
    std::string name;
    bool leaves;
  } cases[] = {
      {"../x", true},     {"a/../../x", true}, {"\\x", true},      {"/x", true},
      {"C:x", true},      {"c:\\x", true},     {"..", true},       {"a/..", true},
      {"a\\..\\x", true}, {"..\\x", true},     {"a/b/../c", true}, {"a..b/x", false},
      {"..a/x", false},   {"a/..b", false},    {".../x", false},   {"./x", false},
      {"a/./b", false},   {"x", false},        {"a/b/", false},    {"a:b", true},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LeavesTargetFolder(c.name), c.leaves) << c.name;
}

}  // namespace
}  // namespace addon
