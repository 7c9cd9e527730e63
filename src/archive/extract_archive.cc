#include "archive/extract_archive.h"

#include <array>
#include <memory>
#include <ostream>
#include <string_view>

#include "archive/extraction_paths.h"
#include "common/failure.h"
#include "platform/file_system.h"

namespace addon {
namespace {

// The messages that end an extraction at one entry. The texts are those that
// the application's callers already match, their wording included.

// The entry's data could not be opened; the code is shown as unsigned 32-bit.
Failure EntryOpenFailure(int code, const std::string& name) {
  const char* const aes_kind = AesFailureKind(code);
  return Failure(aes_kind != nullptr ? aes_kind : failure_code::kEntryOpen,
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

Failure TargetFolderFailure(const std::string& target_as_given) {
  return Failure(failure_code::kTargetFolder, kTargetFolderFailure + target_as_given + "'");
}

const std::string& RelativeNameOf(const ArchiveEntry& entry, const EntryNameMap& names) {
  const auto renamed = names.find(entry.name);
  return renamed == names.end() ? entry.name : renamed->second;
}

// Where the walk writes: the target folder, opened when the first entry is
// written, and the folder of the entry before, which the next entry in the
// same folder reuses instead of walking down to it again.
struct Destination {
  const std::string& target_folder;
  const std::string& target_as_given;
  platform::FileIdentity package;
  std::unique_ptr<platform::OutputFolder> root;
  std::string last_parent;
  std::unique_ptr<platform::OutputFolder> last_folder;
};

platform::OutputFolder& RootOf(Destination& destination) {
  if (!destination.root) {
    if (!destination.target_folder.empty()) CreateFolderTree(destination.target_folder);
    destination.root = platform::OpenOutputFolder(destination.target_folder);
    if (!destination.root) throw TargetFolderFailure(destination.target_as_given);
  }
  return *destination.root;
}

// The entry's folder below the target, made where missing; null when a
// folder on the way can't be made or is not a plain folder.
platform::OutputFolder* FolderOf(Destination& destination, const RelativeNameParts& parts) {
  platform::OutputFolder& root = RootOf(destination);
  if (parts.folders.empty()) return &root;
  if (destination.last_folder && destination.last_parent == parts.parent) {
    return destination.last_folder.get();
  }
  destination.last_folder.reset();
  std::unique_ptr<platform::OutputFolder> folder;
  for (std::string_view name : parts.folders) {
    folder = (folder ? *folder : root).OpenSubfolder(name);
    if (!folder) return nullptr;
  }
  destination.last_parent.assign(parts.parent);
  destination.last_folder = std::move(folder);
  return destination.last_folder.get();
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

// Writes the entry as the file `name` in `folder`: UNZ_OK once the file is in
// place, UNZ_ERRNO when it can't be written, which skips it (the entry is then
// not opened, or its file is dropped). The data goes into a temporary file
// that replaces the existing one only once it is complete and verified; on
// every other way out, a thrown failure included, the temporary file is
// removed and an existing file stays as it was.
int WriteEntryFile(Unzipper& reader, platform::OutputFolder& folder, std::string_view name,
                   const ArchiveEntry& entry, const platform::FileIdentity& package) {
  const platform::ExistingFile existing = folder.Inspect(name);
  using Kind = platform::ExistingFile::Kind;
  if (existing.kind == Kind::kRefused) return UNZ_ERRNO;
  // Replacing the package while it is read would change what is read.
  if (existing.kind == Kind::kRegularFile && existing.identity == package) return UNZ_ERRNO;
  std::unique_ptr<platform::TemporaryFile> file = folder.CreateTemporaryFile();
  if (!file) return UNZ_ERRNO;
  {
    std::ostream output(file.get());
    CopyEntryData(reader, output, entry);
  }
  const int closed = reader.entry_data().Close();
  if (closed != UNZ_OK) throw EntryCheckFailure(closed, entry.name);
  RestoreFileTime(*file, entry.dos_date_time);
  return file->ReplaceInto(name, existing) ? UNZ_OK : UNZ_ERRNO;
}

// True when the entry's file, or for a folder entry its folder, was written.
bool WriteEntry(Unzipper& reader, const ArchiveEntry& entry, std::string_view relative_name,
                Destination& destination) {
  if (entry.name.empty()) return false;
  const RelativeNameParts parts = SplitRelativeName(relative_name);
  platform::OutputFolder* folder = FolderOf(destination, parts);
  if (folder == nullptr) return false;
  if (parts.file.empty()) return true;  // a folder entry: no file, no time
  return WriteEntryFile(reader, *folder, parts.file, entry, destination.package) == UNZ_OK;
}

bool WriteEntriesInto(Unzipper& reader, const std::string& target_folder,
                      const std::string& target_as_given, const EntryNameMap& names) {
  if (!target_folder.empty()) {
    const platform::PathKind kind = platform::KindOfPath(target_folder);
    if (kind != platform::PathKind::kMissing && kind != platform::PathKind::kFolder) {
      throw TargetFolderFailure(target_as_given);
    }
  }
  Destination destination{target_folder, target_as_given, reader.package_identity(), {}, {}, {}};
  // Each entry is reached again by its directory position, so every entry is
  // written with its own data (two of the same name: the later one stays) and
  // the walk is linear in the number of entries.
  for (const ArchiveEntry& entry : reader.ListEntries()) {
    if (entry.name.empty()) continue;
    if (!reader.GoToEntry(entry)) continue;
    const std::string& relative_name = RelativeNameOf(entry, names);
    // The system would take the name only up to a zero byte: the name that
    // was checked and the name that is used must be the same.
    if (relative_name.find('\0') != std::string::npos) continue;
    if (LeavesTargetFolder(relative_name)) continue;
    WriteEntry(reader, entry, relative_name, destination);
  }
  return true;
}

}  // namespace

void RestoreFileTime(platform::TemporaryFile& file, std::uint32_t dos_date_time) {
  file.SetTime(dos_date_time);
}

bool WriteAllEntries(Unzipper& reader, const std::string& target_folder,
                     const EntryNameMap& names) {
  return WriteEntriesInto(reader, target_folder, target_folder, names);
}

bool ExtractArchive(std::string& archive_path, std::string& target_folder,
                    const std::string& password) {
  const std::string target_as_given = target_folder;
  archive_path = WideToNarrow(Utf8ToWide(archive_path));
  target_folder = WideToNarrow(Utf8ToWide(target_folder));
  Unzipper reader(archive_path, password);
  const bool written = WriteEntriesInto(reader, target_folder, target_as_given, EntryNameMap{});
  reader.Close();
  return written;
}

}  // namespace addon
