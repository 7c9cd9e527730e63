// An extracted file gets its entry's time as creation and last-write time;
// the MS-DOS date-time is local time, converted to UTC by the system. The
// last-access time is written back as it was read.
#include "platform/file_system.h"
#include "platform/win32/win32_handle.h"

namespace addon::platform {

void SetModificationTimeFromDos(const std::string& path, std::uint32_t dos_date_time) {
  Win32Handle file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return;
  FILETIME created, accessed, written;
  if (!GetFileTime(file.get(), &created, &accessed, &written)) return;
  FILETIME local, utc;
  // A value that is no valid date-time (a month of 0, for one) is refused here.
  if (!DosDateTimeToFileTime(static_cast<WORD>(dos_date_time >> 16),
                             static_cast<WORD>(dos_date_time & 0xFFFF), &local) ||
      !LocalFileTimeToFileTime(&local, &utc)) {
    return;
  }
  SetFileTime(file.get(), &utc, &accessed, &utc);
}

}  // namespace addon::platform
