/*
 * Checks that packed DOS dates decode into the fields of std::tm and that impossible dates are
 * refused. Dos packs the fields of each case, valid or not, and DecodeDosDateTime has to undo
 * that.
 */
#include "platform/posix/dos_date_time.h"

#include <gtest/gtest.h>

namespace addon::platform {
namespace {

// Packs without checking: 2021-03-04 05:06:08 gives date 0x5264 and time 0x28C4. The invalid
// values in the table still fit their bit fields (month 13 in 4 bits, minute 60 in 6), so they
// reach the decoder without spilling into a neighbour.
std::uint32_t Dos(int year, int month, int day, int hour, int minute, int second) {
  const std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const std::uint32_t time =
      static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

TEST(DecodeDosDateTime, GivesTheCalendarFieldsOrRefusesWhatIsNoDate) {
  // [year, month, day, hour, minute, second (even), decodes]
  const struct {
    int year, month, day, hour, minute, second;
    bool decodes;
  } cases[] = {
      {2021, 3, 4, 5, 6, 8, true},       {1980, 1, 1, 0, 0, 0, true},  // the first value there is
      {2107, 12, 31, 23, 59, 58, true},                                // the last
      {2020, 2, 29, 12, 0, 0, true},                                   // a leap year
      {2000, 2, 29, 12, 0, 0, true},                                   // divisible by 400
      {2100, 2, 29, 12, 0, 0, false},                                  // divisible by 100 only
      {2021, 2, 29, 12, 0, 0, false},    {2021, 2, 30, 1, 2, 4, false},
      {2021, 4, 31, 0, 0, 0, false},     {2020, 0, 15, 10, 20, 30, false},  // month 0
      {2020, 13, 15, 10, 20, 30, false}, {2020, 1, 0, 10, 20, 30, false},   // day 0
      {2020, 1, 1, 24, 0, 0, false},     {2020, 1, 1, 23, 60, 0, false},
      {2020, 1, 1, 23, 59, 60, false},  // seconds 30 * 2
  };
  for (const auto& c : cases) {
    // Zeroed first, so the tm_isdst of -1 expected below can only come from the decoder.
    std::tm fields{};
    const bool decoded =
        DecodeDosDateTime(Dos(c.year, c.month, c.day, c.hour, c.minute, c.second), fields);
    EXPECT_EQ(decoded, c.decodes) << c.year << "-" << c.month << "-" << c.day << " " << c.hour
                                  << ":" << c.minute << ":" << c.second;
    // Fields are compared only where decoding was both expected and done; a wrong verdict is
    // already reported above.
    if (!decoded || !c.decodes) continue;
    // std::tm counts years from 1900 and months from 0, so March 2021 is 121 and 2.
    EXPECT_EQ(fields.tm_year, c.year - 1900);
    EXPECT_EQ(fields.tm_mon, c.month - 1);
    EXPECT_EQ(fields.tm_mday, c.day);
    EXPECT_EQ(fields.tm_hour, c.hour);
    EXPECT_EQ(fields.tm_min, c.minute);
    EXPECT_EQ(fields.tm_sec, c.second);
    EXPECT_EQ(fields.tm_isdst, -1) << "local time, daylight saving as it applied then";
  }
}

}  // namespace
}  // namespace addon::platform
