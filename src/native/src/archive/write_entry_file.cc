#include <ostream>

#include "archive/path_helpers.h"
#include "archive/unzipper.h"
#include "platform/file_system.h"

namespace addon {

int Unzipper::WriteEntryFile(const std::string& output_path, const ArchiveEntry& entry) {
  // A folder that could not be made shows when the file can't be opened.
  CreateFolderTree(ParentFolderOf(output_path));
  // Fails for a folder entry (its path ends in a separator and names the
  // folder just made), a read-only file, or a folder in the way.
  std::unique_ptr<std::streambuf> file = platform::OpenSharedOutputFile(output_path);
  if (!file) return UNZ_ERRNO;
  {
    std::ostream output(file.get());
    CopyEntryData(output, entry);  // a failure throws; the file closes on the way out
  }
  file.reset();  // closed before its time is set, so closing can't change it
  RestoreFileTime(output_path, entry.dos_date_time);
  return UNZ_OK;
}

}  // namespace addon
