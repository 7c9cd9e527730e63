#include "archive/extract_archive.h"

#include <memory>
#include <ostream>
#include <string_view>
#include <unordered_map>

#include "archive/extraction_paths.h"
#include "common/failure.h"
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

Failure TargetFolderFailure(const std::string& target_as_given) {
  return Failure(failure_code::kTargetFolder, kTargetFolderFailure + target_as_given + "'");
}

const std::string& RelativeNameOf(const ArchiveEntry& entry, const EntryNameMap& names) {
  const auto renamed = names.find(entry.name);
  return renamed == names.end() ? entry.name : renamed->second;
}

// Where the walk writes: the target folder, opened when the first entry is
// written, and the folders below it opened so far, by their components
// joined with "/". A package's entries seldom come folder by folder, so each
// folder is opened once rather than walked down to again for every entry;
// the count held open is bounded, so that descriptors stay few.
struct Destination {
  const std::string& target_folder;
  const std::string& target_as_given;
  platform::FileIdentity package;
  std::unique_ptr<platform::OutputFolder> root;
  std::unordered_map<std::string, std::unique_ptr<platform::OutputFolder>> folders;
};

constexpr std::size_t kMostOpenFolders = 256;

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
  platform::OutputFolder* folder = &RootOf(destination);
  if (destination.folders.size() + parts.folders.size() > kMostOpenFolders) {
    destination.folders.clear();
  }
  std::string key;
  for (std::string_view name : parts.folders) {
    if (!key.empty()) key += '/';
    key.append(name);
    auto& held = destination.folders[key];
    if (!held) {
      held = folder->OpenSubfolder(name);
      if (!held) {
        destination.folders.erase(key);
        return nullptr;
      }
    }
    folder = held.get();
  }
  return folder;
}

void CopyEntryData(Unzipper& reader, std::ostream& output, const ArchiveEntry& entry) {
  const int opened = reader.OpenEntry(entry);
  if (opened != UNZ_OK) throw EntryOpenFailure(opened, entry.name);

  // The data as the reader holds it (a whole entry in one piece, a streamed
  // one a window at a time), handed to the file without a copy between.
  constexpr unsigned kLargestPiece = 1u << 30;
  for (;;) {
    const unsigned char* data = nullptr;
    const int got = reader.entry_data().ReadInPlace(data, kLargestPiece);
    if (got == 0) break;
    if (got < 0) throw EntryReadFailure(got, entry.name);
    output.write(reinterpret_cast<const char*>(data), got);
    if (!output) throw EntryReadFailure(UNZ_ERRNO, entry.name);
  }
  // A full disk may only show when the last buffered bytes go out.
  if (!output.flush()) throw EntryReadFailure(UNZ_ERRNO, entry.name);
}

// Whether the entry may be written over what stands at its name.
bool MayWriteOver(const platform::ExistingFile& existing, const platform::FileIdentity& package) {
  using Kind = platform::ExistingFile::Kind;
  if (existing.kind == Kind::kRefused) return false;
  // Replacing the package while it is read would change what is read.
  return existing.kind != Kind::kRegularFile || !(existing.identity == package);
}

// Writes the entry as the file `name` in `folder`: UNZ_OK once the file is in
// place, UNZ_ERRNO when it can't be written, which skips it (its file is
// dropped). The data goes into a new file that takes the name only once it
// is complete and verified, and never over a name that is refused or the
// package; on every other way out, a thrown failure included, the new file
// is removed and an existing file stays as it was. What stands at the name
// is looked at only when the name turns out to be in use, so a new name
// costs no look; an entry whose data fails is skipped, not thrown, when its
// name could not have been written anyway.
int WriteEntryFile(Unzipper& reader, platform::OutputFolder& folder, std::string_view name,
                   const ArchiveEntry& entry, const platform::FileIdentity& package) {
  std::unique_ptr<platform::TemporaryFile> file = folder.CreateTemporaryFile();
  if (!file) return UNZ_ERRNO;
  try {
    {
      std::ostream output(file.get());
      CopyEntryData(reader, output, entry);
    }
    const int closed = reader.entry_data().Close();
    if (closed != UNZ_OK) throw EntryCheckFailure(closed, entry.name);
  } catch (...) {
    if (MayWriteOver(folder.Inspect(name), package)) throw;
    reader.entry_data().Abandon();
    return UNZ_ERRNO;
  }
  RestoreFileTime(*file, entry.dos_date_time);
  using Placement = platform::TemporaryFile::Placement;
  switch (file->PlaceAsNew(name)) {
    case Placement::kPlaced:
      return UNZ_OK;
    case Placement::kFailed:
      return UNZ_ERRNO;
    case Placement::kNameInUse:
      break;
  }
  const platform::ExistingFile existing = folder.Inspect(name);
  if (!MayWriteOver(existing, package)) return UNZ_ERRNO;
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
  Destination destination{target_folder, target_as_given, reader.package_identity(), {}, {}};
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
