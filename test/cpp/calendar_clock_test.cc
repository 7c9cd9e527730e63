#include "platform/calendar_clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace addon {
namespace {

// The platform's clock reads what the C library's time() reads.
TEST(CalendarSeconds, AgreesWithTheCLibraryClock) {
  const auto before = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t now = platform::CalendarSeconds();
  const auto after = static_cast<std::int64_t>(std::time(nullptr));
  EXPECT_GE(now, before);
  EXPECT_LE(now, after);
}

}  // namespace
}  // namespace addon
