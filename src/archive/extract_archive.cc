#include "archive/extract_archive.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string_view>
#include <unordered_map>

#include "archive/aes_entry.h"
#include "archive/entry_source.h"
#include "archive/extraction_paths.h"
#include "archive/verified_package.h"
#include "archive/walk_steps.h"
#include "archive/zip_crypto.h"
#include "common/failure.h"
#include "platform/file_system.h"
#include "platform/resources_exhausted.h"

namespace addon {
namespace walk {

// The messages that end an extraction at one entry. The texts are those that
// the application's callers already match, their wording included.

// The entry's data could not be opened; the library's code is shown as
// unsigned 32-bit. A wrong password and a failed authentication, which are
// the module's own findings, say so in words.
Failure EntryOpenFailure(int code, const std::string& name) {
  const std::string in_zip = "internal file '" + name + "' in zip";
  if (code == aes_result::kWrongPassword || code == kZipCryptoWrongPassword) {
    return std::move(Failure(failure_code::kWrongPassword, "Wrong password for " + in_zip, code)
                         .WithEntry(name));
  }
  if (code == aes_result::kAuthenticationFailed) {
    return std::move(
        Failure(failure_code::kAuthenticationFailed, "Authentication failed for " + in_zip, code)
            .WithEntry(name));
  }
  return std::move(
      Failure(failure_code::kEntryOpen,
              "Error " + std::to_string(static_cast<std::uint32_t>(code)) + " opening " + in_zip,
              code)
          .WithEntry(name));
}

// The data was read but did not verify when the entry was closed. An AES
// entry's authentication fails in the opening message whenever it is met.
Failure EntryCheckFailure(int code, const std::string& name) {
  if (code == aes_result::kAuthenticationFailed) return EntryOpenFailure(code, name);
  return std::move(
      Failure(failure_code::kEntryCheck,
              "Error " + std::to_string(code) + " openinginternal file '" + name + "' in zip", code)
          .WithEntry(name));
}

// Reading or writing the data failed part way.
Failure EntryReadFailure(int code, const std::string& name) {
  if (code == aes_result::kAuthenticationFailed) return EntryOpenFailure(code, name);
  return std::move(
      Failure(failure_code::kEntryRead,
              "Error " + std::to_string(code) + " reading internal file '" + name + "' in zip",
              code)
          .WithEntry(name));
}

// The system ran out (descriptors, inodes, disk, quota, memory) while the
// entry's folder or file was made: a failed write, with the system's error
// as its cause.
Failure OutOfResourcesFailure(const platform::ResourcesExhausted& exhausted,
                              const std::string& name) {
  return std::move(
      Failure(failure_code::kOutOfResources,
              "Error " + std::to_string(UNZ_ERRNO) + " reading internal file '" + name + "' in zip",
              UNZ_ERRNO, exhausted.cause())
          .WithEntry(name));
}

Failure TargetFolderFailure(const std::string& target_as_given) {
  return Failure(failure_code::kTargetFolder, kTargetFolderFailure + target_as_given + "'");
}

// The package declares more than a limit allows.
Failure LimitFailure(const char* limit, std::uint64_t declared, std::uint64_t allowed) {
  return Failure(failure_code::kLimit, std::string("The package exceeds the ") + limit +
                                           " limit: it declares " + std::to_string(declared) +
                                           ", at most " + std::to_string(allowed) + " allowed");
}

Failure AbortedFailure() { return Failure(failure_code::kAborted, kAbortedFailure); }

const std::string& RelativeNameOf(const ArchiveEntry& entry, const EntryNameMap& names) {
  const auto renamed = names.find(entry.name);
  return renamed == names.end() ? entry.name : renamed->second;
}

bool IsFolderEntry(const std::string& name) {
  return !name.empty() && (name.back() == '/' || name.back() == PathSeparator);
}

std::uint64_t SaturatingAdd(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

platform::OutputFolder& RootOf(Destination& destination) {
  if (destination.root == nullptr) {
    if (!destination.target_folder.empty()) CreateFolderTree(destination.target_folder);
    SystemCause error{"UNKNOWN", 0, "open", ""};
    destination.opened_root = platform::OpenOutputFolder(destination.target_folder, &error);
    if (!destination.opened_root) {
      throw std::move(TargetFolderFailure(destination.target_as_given).WithSystemError(error));
    }
    destination.root = destination.opened_root.get();
  }
  return *destination.root;
}

std::shared_ptr<platform::OutputFolder> HeldFolder(Destination& destination,
                                                   platform::OutputFolder& root,
                                                   const RelativeNameParts& parts,
                                                   const SubfolderOpener& open) {
  auto& folders = destination.folders;
  if (folders.size() + parts.folders.size() > destination.most_folders) folders.clear();
  platform::OutputFolder* folder = &root;
  std::shared_ptr<platform::OutputFolder> held;
  std::string key;
  for (std::string_view name : parts.folders) {
    if (!key.empty()) key += '/';
    key.append(name);
    const auto found = folders.find(key);
    if (found != folders.end()) {
      held = found->second;
    } else {
      held = open(*folder, name, key);
      if (!held) return nullptr;
      folders.emplace(key, held);
    }
    folder = held.get();
  }
  return held;
}

// The entry's folder below the target, made where missing; null when a
// folder on the way can't be made or is not a plain folder.
platform::OutputFolder* FolderOf(Destination& destination, const RelativeNameParts& parts) {
  platform::OutputFolder& root = RootOf(destination);
  if (parts.folders.empty()) return &root;
  const std::shared_ptr<platform::OutputFolder> folder =
      HeldFolder(destination, root, parts,
                 [](platform::OutputFolder& parent, std::string_view name, const std::string&) {
                   return std::shared_ptr<platform::OutputFolder>(parent.OpenSubfolder(name));
                 });
  // Kept open by destination.folders.
  return folder.get();
}

bool WriteInSlices(std::ostream& output, const unsigned char* data, std::size_t size,
                   const std::function<bool()>& stopped) {
  while (size > 0) {
    if (stopped()) return false;
    const std::size_t slice = std::min(size, kAbortSlice);
    output.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(slice));
    if (!output) return true;
    data += slice;
    size -= slice;
  }
  return true;
}

CopyEnd CopyOpenedData(EntryDataReader& data, std::ostream& output, const std::string& name,
                       const std::function<bool()>& stopped) {
  for (;;) {
    // A large entry is stopped part way; its file goes with it.
    if (stopped()) return CopyEnd::kStopped;
    const unsigned char* piece = nullptr;
    const int got = data.ReadInPlace(piece, EntryDataReader::kLargestPiece);
    if (got == 0) break;
    if (got < 0) throw EntryReadFailure(got, name);
    if (!WriteInSlices(output, piece, static_cast<std::size_t>(got), stopped)) {
      return CopyEnd::kStopped;
    }
    if (!output) return CopyEnd::kOutputFailed;
  }
  // A full disk may only show when the last buffered bytes go out.
  if (!output.flush()) return CopyEnd::kOutputFailed;
  return CopyEnd::kComplete;
}

void CopyEntryData(Unzipper& reader, std::ostream& output, const ArchiveEntry& entry,
                   const ExtractionOptions& options) {
  // Opening may read a whole entry: not after an abort.
  if (options.abort_requested()) throw AbortedFailure();
  const int opened = reader.OpenEntry(entry);
  if (opened != UNZ_OK) throw EntryOpenFailure(opened, entry.name);
  const CopyEnd end = CopyOpenedData(reader.entry_data(), output, entry.name,
                                     [&options] { return options.abort_requested(); });
  if (end == CopyEnd::kStopped) throw AbortedFailure();
  if (end == CopyEnd::kOutputFailed) throw EntryReadFailure(UNZ_ERRNO, entry.name);
}

// Whether the entry may be written over what stands at its name, and if not,
// why it is skipped.
const char* RefusalToWriteOver(const platform::ExistingFile& existing,
                               const platform::FileIdentity& package) {
  using Kind = platform::ExistingFile::Kind;
  if (existing.kind == Kind::kRefused) return skip_reason::kInTheWay;
  // Replacing the package while it is read would change what is read.
  if (existing.kind == Kind::kRegularFile && existing.identity == package) {
    return skip_reason::kPackageItself;
  }
  return nullptr;
}

// The file that an entry's data goes into. A name that nothing stands at
// gets its file under that name at once (where the platform offers it), and
// loses it again if the entry fails. Every other file starts where it can't
// be seen and takes the name only once it is complete and verified: one
// that replaces what stands at its name, and a WinZip AES entry's, which
// shows nothing before its authentication code has matched (a CRC-32
// authenticates nothing, so the other entries may show while they are
// written). Null when no file can be made.
std::unique_ptr<platform::TemporaryFile> CreateEntryFile(platform::OutputFolder& folder,
                                                         std::string_view name,
                                                         const ArchiveEntry& entry) {
  if (!IsAuthenticated(entry)) {
    platform::OutputFolder::NamedFile named = folder.CreateNamedFile(name);
    if (named.outcome == platform::OutputFolder::NamedFile::Outcome::kMade) {
      return std::move(named.file);
    }
    // A name in use is looked at once the data is verified. A create that
    // failed is met again below, where its error is judged.
  }
  return folder.CreateTemporaryFile();
}

// Writes the entry as the file `name` in `folder`: null once the file is in
// place, else why it was skipped (its file is dropped). The data never goes
// over a name that is refused or the package; on every other way out, a
// thrown failure or an abort included, the new file is removed and an
// existing file stays as it was. What stands at the name is looked at only
// when the name turns out to be in use, so a new name costs no look; an
// entry whose data fails is skipped, not thrown, when its name could not
// have been written anyway.
const char* WriteEntryFile(Unzipper& reader, platform::OutputFolder& folder, std::string_view name,
                           const ArchiveEntry& entry, const Destination& destination) {
  const ExtractionOptions& options = destination.options;
  std::unique_ptr<platform::TemporaryFile> file = CreateEntryFile(folder, name, entry);
  if (!file) return skip_reason::kNotWritten;
  try {
    {
      std::ostream output(file.get());
      CopyEntryData(reader, output, entry, options);
    }
    const int closed = reader.entry_data().Close();
    if (closed != UNZ_OK) throw EntryCheckFailure(closed, entry.name);
  } catch (...) {
    // A file made under the name goes before the name is looked at.
    file.reset();
    const char* refused = RefusalAfterFailure(folder, name, destination);
    reader.entry_data().Abandon();
    return refused;
  }
  return PlaceEntryFile(*file, folder, name, entry, destination);
}

const char* RefusalAfterFailure(platform::OutputFolder& folder, std::string_view name,
                                const Destination& destination) {
  if (destination.options.abort_requested()) throw;
  const char* refused = RefusalToWriteOver(folder.Inspect(name), destination.package);
  if (refused == nullptr) throw;
  return refused;
}

const char* PlaceEntryFile(platform::TemporaryFile& file_in, platform::OutputFolder& folder,
                           std::string_view name, const ArchiveEntry& entry,
                           const Destination& destination, bool time_is_set) {
  const ExtractionOptions& options = destination.options;
  platform::TemporaryFile* const file = &file_in;
  // Stopped with the file complete but not yet in place: it is dropped.
  if (options.abort_requested()) throw AbortedFailure();
  if (!time_is_set) RestoreFileTime(*file, entry.dos_date_time);
  using Placement = platform::TemporaryFile::Placement;
  switch (file->PlaceAsNew(name)) {
    case Placement::kPlaced:
      return nullptr;
    case Placement::kFailed:
      return skip_reason::kNotWritten;
    case Placement::kNameInUse:
      break;
  }
  const platform::ExistingFile existing = folder.Inspect(name);
  if (const char* refused = RefusalToWriteOver(existing, destination.package)) return refused;
  return file->ReplaceInto(name, existing) ? nullptr : skip_reason::kNotWritten;
}

bool AnyRefusedName(const RelativeNameParts& parts) {
  for (std::string_view folder : parts.folders) {
    if (platform::RefusesName(folder)) return true;
  }
  return !parts.file.empty() && platform::RefusesName(parts.file);
}

// Checked before any folder of the entry is made: its depth, then its names.
const char* NameRefusal(const RelativeNameParts& parts, const ExtractionOptions& options) {
  const std::optional<std::uint64_t>& depth = options.limits.depth;
  if (depth && parts.folders.size() > *depth) return skip_reason::kDepth;
  if (AnyRefusedName(parts)) return skip_reason::kReservedName;
  return nullptr;
}

// Writes the entry's file, or for a folder entry its folder: null when it
// was written, else why it was skipped.
const char* WriteEntry(Unzipper& reader, const ArchiveEntry& entry, std::string_view relative_name,
                       Destination& destination) {
  const RelativeNameParts parts = SplitRelativeName(relative_name);
  if (const char* refused = NameRefusal(parts, destination.options)) return refused;
  platform::OutputFolder* folder = FolderOf(destination, parts);
  if (folder == nullptr) return skip_reason::kInTheWay;
  if (parts.file.empty()) return nullptr;  // a folder entry: no file, no time
  return WriteEntryFile(reader, *folder, parts.file, entry, destination);
}

// Why a listed entry is not even tried, or null.
const char* RefusalOf(Unzipper& reader, const ArchiveEntry& entry,
                      const std::string& relative_name) {
  if (entry.name.empty()) return skip_reason::kInvalidName;
  if (!reader.GoToEntry(entry)) return skip_reason::kUnreadableRecord;
  // The system would take the name only up to a zero byte: the name that
  // was checked and the name that is used must be the same.
  if (relative_name.find('\0') != std::string::npos) return skip_reason::kInvalidName;
  if (LeavesTargetFolder(relative_name)) return skip_reason::kTraversal;
  return nullptr;
}

void CheckLimits(const ExtractionLimits& limits, const ExtractionProgress& totals) {
  if (limits.entries && totals.entries_total > *limits.entries) {
    throw LimitFailure("entries", totals.entries_total, *limits.entries);
  }
  if (limits.bytes && totals.bytes_total > *limits.bytes) {
    throw LimitFailure("bytes", totals.bytes_total, *limits.bytes);
  }
}

const char* WriteListedEntry(Unzipper& reader, const ArchiveEntry& entry,
                             const std::string& relative_name, Destination& destination) {
  const char* skipped = RefusalOf(reader, entry, relative_name);
  if (skipped != nullptr) return skipped;
  try {
    return WriteEntry(reader, entry, relative_name, destination);
  } catch (const platform::ResourcesExhausted& exhausted) {
    throw OutOfResourcesFailure(exhausted, entry.name);
  }
}

void CountEntry(const ArchiveEntry& entry, const char* skipped, const ExtractionOptions& options,
                ExtractionReport& report) {
  if (skipped == nullptr) {
    report.written.push_back(entry.name);
  } else {
    report.skipped.push_back({entry.name, skipped});
  }
  ExtractionProgress& progress = report.progress;
  ++progress.entries;
  if (!IsFolderEntry(entry.name)) {
    progress.bytes = SaturatingAdd(progress.bytes, entry.uncompressed_size);
  }
  if (options.progress) options.progress(progress);
}

namespace {

// Writes every listed entry into the destination in directory order,
// counting each one into the report.
void WalkEntries(Unzipper& reader, const EntryNameMap& names, Destination& destination,
                 ExtractionReport& report) {
  const ExtractionOptions& options = destination.options;
  reader.entry_data().CheckPasswordByte(options.check_password_byte);
  const std::vector<ArchiveEntry> entries = reader.ListEntries();
  ExtractionProgress& progress = report.progress;
  progress.entries_total = entries.size();
  for (const ArchiveEntry& entry : entries) {
    if (!IsFolderEntry(entry.name)) {
      progress.bytes_total = SaturatingAdd(progress.bytes_total, entry.uncompressed_size);
    }
  }
  CheckLimits(options.limits, progress);
  if (options.progress) options.progress(progress);

  // Entries read and checked on several threads, committed here in order.
  if (options.threads > 1) {
    WalkEntriesInParallel(reader, entries, names, destination, report);
    return;
  }
  // Each entry is reached again by its directory position, so every entry is
  // written with its own data (two of the same name: the later one stays) and
  // the walk is linear in the number of entries.
  for (const ArchiveEntry& entry : entries) {
    if (options.abort_requested()) throw AbortedFailure();
    const char* skipped =
        WriteListedEntry(reader, entry, RelativeNameOf(entry, names), destination);
    CountEntry(entry, skipped, options, report);
  }
}

}  // namespace
}  // namespace walk

using walk::Destination;
using walk::TargetFolderFailure;
using walk::WalkEntries;

void RestoreFileTime(platform::TemporaryFile& file, std::uint32_t dos_date_time) {
  file.SetTime(dos_date_time);
}

bool WriteAllEntries(Unzipper& reader, const std::string& target_folder,
                     const EntryNameMap& names) {
  ExtractionReport report;
  return WriteAllEntries(reader, target_folder, target_folder, names, ExtractionOptions{}, report);
}

bool WriteAllEntries(Unzipper& reader, platform::OutputFolder& target, const EntryNameMap& names) {
  ExtractionReport report;
  WriteAllEntries(reader, target, names, ExtractionOptions{}, report);
  return true;
}

void WriteAllEntries(Unzipper& reader, platform::OutputFolder& target, const EntryNameMap& names,
                     const ExtractionOptions& options, ExtractionReport& report) {
  const std::string given_open;
  Destination destination{given_open, given_open, reader.package_identity(), options, &target,
                          {},         {}};
  WalkEntries(reader, names, destination, report);
}

bool WriteAllEntries(Unzipper& reader, const std::string& target_folder,
                     const std::string& target_as_given, const EntryNameMap& names,
                     const ExtractionOptions& options, ExtractionReport& report) {
  if (!target_folder.empty()) {
    const platform::PathKind kind = platform::KindOfPath(target_folder);
    if (kind != platform::PathKind::kMissing && kind != platform::PathKind::kFolder) {
      // Something that is no folder stands at the target's name.
      throw std::move(TargetFolderFailure(target_as_given)
                          .WithSystemError(SystemCause{"ENOTDIR", 0, "open", ""}));
    }
  }
  Destination destination{
      target_folder, target_as_given, reader.package_identity(), options, nullptr, {}, {}};
  WalkEntries(reader, names, destination, report);
  return true;
}

namespace {

// The folder that holds `path`, for a private copy of the package when the
// temporary folder has no room.
std::string ParentOf(const std::string& path) {
  const std::size_t last = path.find_last_of("/\\");
  if (last == std::string::npos) return ".";
  return last == 0 ? path.substr(0, 1) : path.substr(0, last);
}

}  // namespace

std::unique_ptr<platform::ReadOnlyFile> OpenPackageToExtract(const std::string& archive_path,
                                                             const std::string& target_folder,
                                                             const ExtractionOptions& options) {
  std::unique_ptr<platform::ReadOnlyFile> package = OpenPackageFile(archive_path);
  const SignaturePolicy policy = BuildSignaturePolicy(options.require_signature);
  if (!policy.active()) return package;
  VerifiedCopyOptions copy;
  copy.threads = options.threads;
  copy.folders = {platform::TemporaryFolder(), ParentOf(target_folder)};
  return OpenVerifiedPackage(std::move(package), policy, copy);
}

ExtractionReport ExtractArchive(std::string& archive_path, std::string& target_folder,
                                const std::string& password, const ExtractionOptions& options) {
  const std::string target_as_given = target_folder;
  archive_path = WideToNarrow(Utf8ToWide(archive_path));
  target_folder = WideToNarrow(Utf8ToWide(target_folder));
  Unzipper reader(OpenPackageToExtract(archive_path, target_folder, options), password);
  ExtractionReport report;
  // True whenever the walk reaches the end of the list; everything else
  // that ends it is thrown.
  WriteAllEntries(reader, target_folder, target_as_given, EntryNameMap{}, options, report);
  reader.Close();
  return report;
}

bool ExtractArchive(std::string& archive_path, std::string& target_folder,
                    const std::string& password) {
  // What was written and skipped is the promise forms' to report; the
  // synchronous exports answer true for any walk that reached its end.
  ExtractArchive(archive_path, target_folder, password, ExtractionOptions{});
  return true;
}

}  // namespace addon
