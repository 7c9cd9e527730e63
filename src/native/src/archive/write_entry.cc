#include "archive/entry_failures.h"
#include "archive/unzipper.h"

namespace addon {

bool Unzipper::WriteEntry(const ArchiveEntry& entry, const std::string& output_path) {
  if (entry.name.empty()) return false;
  // An entry whose file could not be opened was never opened itself.
  if (WriteEntryFile(output_path, entry) != UNZ_OK) return false;
  const int closed = CloseCurrentEntry();
  if (closed != UNZ_OK) throw EntryCloseFailure(closed, entry.name);
  return true;
}

}  // namespace addon
