#include "archive/extract_archive.h"

#include <array>
#include <ostream>

#include "archive/extraction_paths.h"
#include "failure.h"
#include "platform/file_system.h"

namespace addon {
namespace {

// The messages that end an extraction at one entry. The texts are those that
// the application's callers already match, their wording included.

// The entry's data could not be opened; the code is shown as unsigned 32-bit.
Failure EntryOpenFailure(int code, const std::string& name) {
  return Failure(failure_code::kEntryOpen,
                 "Error " + std::to_string(static_cast<std::uint32_t>(code)) +
                     " opening internal file '" + name + "' in zip",
                 code);
}

// The data was read but did not verify when the entry was closed.
Failure EntryCheckFailure(int code, const std::string& name) {
  return Failure(failure_code::kEntryCheck,
                 "Error " + std::to_string(code) + " openinginternal file '" + name + "' in zip",
                 code);
}

// Reading or writing the data failed part way.
Failure EntryReadFailure(int code, const std::string& name) {
  return Failure(failure_code::kEntryRead,
                 "Error " + std::to_string(code) + " reading internal file '" + name + "' in zip",
                 code);
}

const std::string& RelativeNameOf(const ArchiveEntry& entry, const EntryNameMap& names) {
  const auto renamed = names.find(entry.name);
  return renamed == names.end() ? entry.name : renamed->second;
}

// The name goes to the file system as it is: "\" and "/" both separate
// folders in narrow paths (the platform layer sees to that where the system
// itself does not).
std::string OutputPathOf(const std::string& target_folder, const std::string& relative_name) {
  if (target_folder.empty()) return relative_name;
  return target_folder + "/" + relative_name;
}

void CopyEntryData(Unzipper& reader, std::ostream& output, const ArchiveEntry& entry) {
  const int opened = reader.OpenEntry(entry);
  if (opened != UNZ_OK) throw EntryOpenFailure(opened, entry.name);

  std::array<unsigned char, 8192> buffer{};
  for (;;) {
    const int got = reader.entry_data().Read(buffer.data(), static_cast<unsigned>(buffer.size()));
    if (got == 0) break;
    if (got < 0) throw EntryReadFailure(got, entry.name);
    output.write(reinterpret_cast<const char*>(buffer.data()), got);
    if (!output) throw EntryReadFailure(UNZ_ERRNO, entry.name);
  }
  // A full disk may only show when the last buffered bytes go out.
  if (!output.flush()) throw EntryReadFailure(UNZ_ERRNO, entry.name);
}

int WriteEntryFile(Unzipper& reader, const std::string& output_path, const ArchiveEntry& entry) {
  // A folder that could not be made shows when the file can't be opened.
  CreateFolderTree(ParentFolderOf(output_path));
  // Fails for a folder entry (its path ends in a separator and names the
  // folder just made), a read-only file, or a folder in the way.
  std::unique_ptr<std::streambuf> file = platform::OpenSharedOutputFile(output_path);
  if (!file) return UNZ_ERRNO;
  {
    std::ostream output(file.get());
    CopyEntryData(reader, output, entry);  // a failure throws; the file closes on the way out
  }
  file.reset();  // closed before its time is set, so closing can't change it
  RestoreFileTime(output_path, entry.dos_date_time);
  return UNZ_OK;
}

bool WriteEntry(Unzipper& reader, const ArchiveEntry& entry, const std::string& output_path) {
  if (entry.name.empty()) return false;
  // An entry whose file could not be opened was never opened itself.
  if (WriteEntryFile(reader, output_path, entry) != UNZ_OK) return false;
  const int closed = reader.entry_data().Close();
  if (closed != UNZ_OK) throw EntryCheckFailure(closed, entry.name);
  return true;
}

}  // namespace

void RestoreFileTime(const std::string& path, std::uint32_t dos_date_time) {
  platform::SetModificationTimeFromDos(path, dos_date_time);
}

bool WriteAllEntries(Unzipper& reader, const std::string& target_folder,
                     const EntryNameMap& names) {
  // Each entry is reached again by its directory position, so every entry is
  // written with its own data (two of the same name: the later one stays) and
  // the walk is linear in the number of entries.
  for (const ArchiveEntry& entry : reader.ListEntries()) {
    if (entry.name.empty()) continue;
    if (!reader.GoToEntry(entry)) continue;
    const std::string& relative_name = RelativeNameOf(entry, names);
    if (LeavesTargetFolder(relative_name)) continue;
    WriteEntry(reader, entry, OutputPathOf(target_folder, relative_name));
  }
  return true;
}

bool ExtractArchive(std::string& archive_path, std::string& target_folder,
                    const std::string& password) {
  archive_path = WideToNarrow(Utf8ToWide(archive_path));
  target_folder = WideToNarrow(Utf8ToWide(target_folder));
  Unzipper reader(archive_path, password);
  const bool written = WriteAllEntries(reader, target_folder, EntryNameMap{});
  reader.Close();
  return written;
}

}  // namespace addon
