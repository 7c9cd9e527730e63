#include <array>
#include <ostream>

#include "archive/entry_failures.h"
#include "archive/unzipper.h"

namespace addon {

void Unzipper::CopyEntryData(std::ostream& output, const ArchiveEntry& entry) {
  const int opened = OpenCurrentEntry(entry);
  if (opened != UNZ_OK) throw EntryOpenFailure(opened, entry.name);

  std::array<unsigned char, 8192> buffer{};
  for (;;) {
    const int got = ReadCurrentEntry(buffer.data(), static_cast<unsigned>(buffer.size()));
    if (got == 0) break;
    if (got < 0) throw EntryReadFailure(got, entry.name);
    output.write(reinterpret_cast<const char*>(buffer.data()), got);
    if (!output) throw EntryReadFailure(UNZ_ERRNO, entry.name);
  }
  // A full disk may only show when the last buffered bytes go out.
  if (!output.flush()) throw EntryReadFailure(UNZ_ERRNO, entry.name);
}

}  // namespace addon
