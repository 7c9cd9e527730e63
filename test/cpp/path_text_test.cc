// The text conversions of paths as this system does them: UTF-8 throughout,
// malformed input replaced as the Windows conversion replaces it.
#include <gtest/gtest.h>

#include <string>

#include "archive/extraction_paths.h"
#include "common/failure.h"
#include "platform/file_system.h"

namespace addon {
namespace {

TEST(WideFromUtf8, DecodesUtf8AndReplacesEachMalformedByte) {
  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"plain.zip", L"plain.zip"},
      {"\xC3\xA4", L"\u00E4"},                  // two bytes
      {"\xE6\x97\xA5", L"\u65E5"},              // three
      {"\xF0\x9F\x98\x80", L"\U0001F600"},      // four
      {"\x80", L"\uFFFD"},                      // a continuation alone
      {"a\xC3", L"a\uFFFD"},                    // a sequence cut short at the end
      {"\xC3(", L"\uFFFD("},                    // ... or by a byte that does not continue it
      {"\xE6\x97(", L"\uFFFD\uFFFD("},          // its lead, then the continuation alone
      {"\xC0\x80", L"\uFFFD\uFFFD"},            // an overlong form
      {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},  // a surrogate
      {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"\xFF\xFEx", L"\uFFFD\uFFFDx"},
  };
  for (const auto& c : cases) {
    const std::optional<std::wstring> wide = platform::WideFromUtf8(c.utf8);
    ASSERT_TRUE(wide.has_value()) << c.utf8;
    EXPECT_EQ(*wide, c.wide) << c.utf8;
  }
}

TEST(NarrowFromWide, IsUtf8AndRefusesWhatNoUtf8Holds) {
  EXPECT_EQ(platform::NarrowFromWide(L"p\u00E4th/\u65E5\U0001F600"),
            std::string("p\xC3\xA4th/\xE6\x97\xA5\xF0\x9F\x98\x80"));
  EXPECT_EQ(platform::NarrowFromWide(std::wstring(1, static_cast<wchar_t>(0xD800))), std::nullopt);
  EXPECT_EQ(platform::NarrowFromWide(std::wstring(1, static_cast<wchar_t>(0x110000))),
            std::nullopt);
}

TEST(PathText, EndsAtTheFirstZeroAndFailsWithItsMessage) {
  EXPECT_EQ(WideToNarrow(Utf8ToWide(std::string("a.zip\0b", 7))), "a.zip");
  try {
    WideToNarrow(std::wstring(1, static_cast<wchar_t>(0xDC00)));
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_STREQ(failure.what(), "Could not convert arguments to utf8.");
    EXPECT_STREQ(failure.code(), failure_code::kPathText);
  }
}

}  // namespace
}  // namespace addon
