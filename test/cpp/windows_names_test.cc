/*
 * Runs a table of file names through IsReservedWindowsName and compares each answer with the
 * expected one, pairing device names with near misses.
 */
#include "platform/windows_names.h"

#include <gtest/gtest.h>

#include <string>

namespace addon::platform {
namespace {

// Case, extensions and a space before the dot don't hide a device name, and a colon anywhere
// reserves the name. COM and LPT need exactly one digit, so "com10" is free; the superscripts
// \xB9, \xB2 and \xB3 count as digits.
TEST(IsReservedWindowsName, KnowsEveryDeviceNameInEveryForm) {
  const struct {
    std::string name;
    bool reserved;
  } cases[] = {
      {"CON", true},         {"con", true},          {"Con.txt", true},
      {"NUL", true},         {"nul.tar.gz", true},   {"NUL .txt", true},
      {"aux", true},         {"PRN.log", true},      {"CONIN$", true},
      {"conout$.txt", true}, {"COM0", true},         {"com1", true},
      {"COM9.txt", true},    {"lpt0", true},         {"LPT9", true},
      {"COM\xB9", true},     {"lpt\xB2.x", true},    {"LPT\xB3", true},
      {"COM\xC2\xB9", true}, {"ab:c.txt", true},     {":", true},
      {"a:", true},          {"CONSOLE", false},     {"com10", false},
      {"lpt", false},        {"com", false},         {"COMA", false},
      {"xcon", false},       {"con_", false},        {"nul-file.txt", false},
      {"COM\xB4", false},    {"LPT\xC2\xB4", false}, {"", false},
      {".nul", false},       {"a.con", false},       {"CONIN", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsReservedWindowsName(c.name), c.reserved) << c.name;
}

}  // namespace
}  // namespace addon::platform
