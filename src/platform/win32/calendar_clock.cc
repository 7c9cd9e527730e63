#include "platform/calendar_clock.h"

#include <windows.h>

namespace addon::platform {

std::int64_t CalendarSeconds() {
  // The system time in 100-nanosecond steps since 1601-01-01 00:00 UTC.
  constexpr std::uint64_t kStepsPerSecond = 10000000;
  constexpr std::uint64_t kStepsFrom1601To1970 = 116444736000000000;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const std::uint64_t steps =
      (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  if (steps < kStepsFrom1601To1970) return -1;
  return static_cast<std::int64_t>((steps - kStepsFrom1601To1970) / kStepsPerSecond);
}

}  // namespace addon::platform
