/*
 * Splits a packed date-time into its bit fields, checks them against the calendar, and only then
 * fills the caller's fields, so a refused value leaves them untouched.
 */
#include "platform/posix/dos_date_time.h"

namespace addon::platform {
namespace {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

bool DecodeDosDateTime(std::uint32_t dos_date_time, std::tm& fields) {
  const std::uint32_t date = dos_date_time >> 16;
  const std::uint32_t time = dos_date_time & 0xFFFF;
  const int year = 1980 + static_cast<int>(date >> 9);
  const int month = static_cast<int>((date >> 5) & 0x0F);
  const int day = static_cast<int>(date & 0x1F);
  const int hour = static_cast<int>(time >> 11);
  const int minute = static_cast<int>((time >> 5) & 0x3F);
  const int second = static_cast<int>(time & 0x1F) * 2;
  // The month is tested first: its four bits can hold 0 to 15, and DaysInMonth indexes its table
  // with month - 1.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  // Five bits of two-second steps reach 62, so 60 and 62 are refused here.
  if (hour > 23 || minute > 59 || second > 59) return false;
  fields = std::tm{};
  fields.tm_year = year - 1900;
  fields.tm_mon = month - 1;
  fields.tm_mday = day;
  fields.tm_hour = hour;
  fields.tm_min = minute;
  fields.tm_sec = second;
  fields.tm_isdst = -1;  // local time, with or without daylight saving as it applied then
  return true;
}

}  // namespace addon::platform
