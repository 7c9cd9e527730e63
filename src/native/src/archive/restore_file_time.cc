#include "archive/path_helpers.h"
#include "platform/file_system.h"

namespace addon {

void RestoreFileTime(const std::string& path, std::uint32_t dos_date_time) {
  platform::SetModificationTimeFromDos(path, dos_date_time);
}

}  // namespace addon
