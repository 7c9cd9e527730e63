#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "archive/unzipper.h"

namespace addon {

std::vector<ArchiveEntry> Unzipper::ListEntries() {
  std::vector<ArchiveEntry> entries;
  unzFile archive = archive_.get();
  unz_global_info64 global;
  if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) throw std::runtime_error(kEntryInfoFailure);
  // The count comes from the package itself: trust it for a head start, not
  // for an allocation of any size.
  constexpr std::uint64_t kMostReserved = 1 << 16;
  entries.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(global.number_entry, kMostReserved)));

  // A package without entries also fails to go to its first one; only a
  // package that has entries has a record that could not be read.
  int walk = unzGoToFirstFile(archive);
  if (walk != UNZ_OK && global.number_entry == 0) return entries;
  while (walk == UNZ_OK) {
    ArchiveEntry entry = ReadEntryInfo();
    // An entry without a name can't be written; the ones after it still are.
    if (!entry.name.empty()) entries.push_back(std::move(entry));
    walk = unzGoToNextFile(archive);
  }
  if (walk != UNZ_END_OF_LIST_OF_FILE) throw std::runtime_error(kEntryInfoFailure);
  return entries;
}

}  // namespace addon
