// The calendar clock that request tokens carry: whole seconds since
// 1970-01-01 00:00 UTC. The C library's time() would do, but some runtimes
// (Wine's msvcrt) spend microseconds on a time-zone lookup in it.
#pragma once

#include <cstdint>

namespace addon::platform {

// Seconds since 1970-01-01 00:00 UTC, rounded down, or -1 when the clock
// cannot be read.
std::int64_t CalendarSeconds();

}  // namespace addon::platform
