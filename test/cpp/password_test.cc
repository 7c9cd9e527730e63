#include "signing/password.h"

#include <gtest/gtest.h>

#include <string>

#include "common/failure.h"
#include "settings/build_settings.h"

namespace addon {
namespace {

TEST(DerivePassword, IsThePrefixAndTheBase64OfTheText) {
  const std::string prefix = settings::CredentialPrefix;
  EXPECT_EQ(DerivePassword("", 100), prefix);
  EXPECT_EQ(DerivePassword("f", 100), prefix + "Zg==");
  EXPECT_EQ(DerivePassword("foob", 100), prefix + "Zm9vYg==");
  EXPECT_EQ(DerivePassword(std::string("a\0b", 3), 100), prefix + "YQBi");
}

// A password is the 3-letter prefix and 4 characters per 3 bytes or part.
TEST(DerivePassword, RefusesAPasswordLongerThanTheLimit) {
  const struct {
    std::size_t text_length;
    std::size_t limit;
    bool fits;
  } cases[] = {
      {0, 3, true},   {0, 2, false}, {1, 7, true},  {1, 6, false},  {3, 7, true},
      {4, 10, false}, {4, 11, true}, {6, 11, true}, {7, 14, false}, {0, 0, false},
  };
  for (const auto& c : cases) {
    const std::string text(c.text_length, 'x');
    try {
      const std::string password = DerivePassword(text, c.limit);
      EXPECT_TRUE(c.fits) << c.text_length << " bytes, limit " << c.limit;
      EXPECT_LE(password.size(), c.limit);
    } catch (const Failure& failure) {
      EXPECT_FALSE(c.fits) << c.text_length << " bytes, limit " << c.limit;
      EXPECT_STREQ(failure.code(), failure_code::kTextTooLong);
      EXPECT_EQ(std::string(failure.what()),
                "Derived password is longer than the longest string the host accepts (" +
                    std::to_string(c.limit) + " bytes)");
    }
  }
}

}  // namespace
}  // namespace addon
