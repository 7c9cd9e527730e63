#include "archive/extract_archive.h"

#include "archive/path_text.h"
#include "archive/unzipper.h"

namespace addon {

bool ExtractArchive(std::string& archive_path, std::string& target_folder,
                    const std::string& password) {
  archive_path = WideToNarrow(Utf8ToWide(archive_path));
  target_folder = WideToNarrow(Utf8ToWide(target_folder));
  Unzipper reader(archive_path, password);
  const bool written = reader.WriteAllEntries(target_folder, EntryNameMap{});
  reader.Close();
  return written;
}

}  // namespace addon
