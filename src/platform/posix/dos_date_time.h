// MS-DOS date-times (date in the high 16 bits, time in the low 16, local
// time) as the C library's calendar fields.
#pragma once

#include <cstdint>
#include <ctime>

namespace addon::platform {

// The calendar fields of the date-time, refused (false) where the Windows
// conversion refuses them: month or day 0, a day past the month's end, an
// hour, minute or second out of range.
bool DecodeDosDateTime(std::uint32_t dos_date_time, std::tm& fields);

}  // namespace addon::platform
