/*
 * Reads the system clock as whole seconds, with -1 standing for a failed read.
 */
#include "platform/calendar_clock.h"

#include <ctime>

namespace addon::platform {

std::int64_t CalendarSeconds() {
  const std::time_t now = std::time(nullptr);
  return now == static_cast<std::time_t>(-1) ? -1 : static_cast<std::int64_t>(now);
}

}  // namespace addon::platform
