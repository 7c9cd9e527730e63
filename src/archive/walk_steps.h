// The steps of the extraction walk (extract_archive.cc) that its parallel
// form (parallel_walk.cc) shares, so that both decide every entry alike.
// Internal to the archive subsystem.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/entry_data_reader.h"
#include "archive/extract_archive.h"
#include "archive/extraction_paths.h"
#include "common/failure.h"
#include "platform/resources_exhausted.h"

namespace addon::walk {

// Where the walk writes: the target folder, opened when the first entry is
// written unless the caller gave it open, and the folders below it opened so
// far, by their components joined with "/". A package's entries seldom come
// folder by folder, so each folder is opened once rather than walked down to
// again for every entry; the count held open is bounded, so that descriptors
// (on Windows, handles) stay within a share of what the process may hold. A folder is shared with
// the files being written into it, which keep it open after it leaves this list.
struct Destination {
  const std::string& target_folder;
  const std::string& target_as_given;
  platform::FileIdentity package;
  const ExtractionOptions& options;
  platform::OutputFolder* root;
  std::unique_ptr<platform::OutputFolder> opened_root;
  std::unordered_map<std::string, std::shared_ptr<platform::OutputFolder>> folders;
  // The bound of `folders`, read once per walk.
  std::size_t most_folders = platform::MostHeldFolders();
};

// The most output written between two reads of the abort flag, so that an
// entry handed out in one large piece (read whole) still stops within it.
inline constexpr std::size_t kAbortSlice = std::size_t{1} << 20;

// Writes `size` bytes to `output` in slices of kAbortSlice, asking `stopped`
// before each: false once it answered true, else true (the stream's state
// then tells whether the writes went through).
bool WriteInSlices(std::ostream& output, const unsigned char* data, std::size_t size,
                   const std::function<bool()>& stopped);

// How copying an opened entry's data into a file ended.
enum class CopyEnd {
  kComplete,      // every byte written and flushed; the entry is still to be closed
  kStopped,       // `stopped` answered true
  kOutputFailed,  // a write or the last flush failed
};

// The data of the entry `data` has open, into `output`: as the reader holds
// it (a whole entry in one piece, a streamed one a window at a time), handed
// to the file without a copy between, and `stopped` asked before each piece
// and each slice. A failed read is thrown as EntryReadFailure for `name`.
CopyEnd CopyOpenedData(EntryDataReader& data, std::ostream& output, const std::string& name,
                       const std::function<bool()>& stopped);

Failure EntryOpenFailure(int code, const std::string& name);
Failure EntryCheckFailure(int code, const std::string& name);
Failure EntryReadFailure(int code, const std::string& name);
Failure AbortedFailure();
Failure OutOfResourcesFailure(const platform::ResourcesExhausted& exhausted,
                              const std::string& name);

const std::string& RelativeNameOf(const ArchiveEntry& entry, const EntryNameMap& names);
bool IsFolderEntry(const std::string& name);

// The target folder, opened (and made where missing) on first use, as the
// first entry to be written opens it; throws Failure kTargetFolder.
platform::OutputFolder& RootOf(Destination& destination);

// Opens the folder `name` in `parent`, which `key` (its components below the
// target joined with "/") names; null when it can't be had.
using SubfolderOpener = std::function<std::shared_ptr<platform::OutputFolder>(
    platform::OutputFolder& parent, std::string_view name, const std::string& key)>;

// The folder of `parts` below `root`, each of its folders taken from
// destination.folders or else opened with `open` and kept there; null when
// `open` gives null on the way, or when `parts` names no folder.
std::shared_ptr<platform::OutputFolder> HeldFolder(Destination& destination,
                                                   platform::OutputFolder& root,
                                                   const RelativeNameParts& parts,
                                                   const SubfolderOpener& open);

// Why a listed entry is not even tried (it also makes the entry current in
// the reader), or null.
const char* RefusalOf(Unzipper& reader, const ArchiveEntry& entry,
                      const std::string& relative_name);
// Why an entry is skipped for its name's depth or components, or null.
const char* NameRefusal(const RelativeNameParts& parts, const ExtractionOptions& options);

// One listed entry, all of it, on the calling thread: null when it was
// written, else why it was skipped; its failures are thrown, the system's
// running out as OutOfResourcesFailure.
const char* WriteListedEntry(Unzipper& reader, const ArchiveEntry& entry,
                             const std::string& relative_name, Destination& destination);

// Inside a handler of the failure of a file entry's data: rethrows it,
// unless the name could not have been written anyway (then why).
const char* RefusalAfterFailure(platform::OutputFolder& folder, std::string_view name,
                                const Destination& destination);

// A file whose data is complete and verified, put in place as `name` with
// the entry's time (set here unless `time_is_set`): null, or why it was not.
const char* PlaceEntryFile(platform::TemporaryFile& file, platform::OutputFolder& folder,
                           std::string_view name, const ArchiveEntry& entry,
                           const Destination& destination, bool time_is_set = false);

// The entry into the report, and the progress after it.
void CountEntry(const ArchiveEntry& entry, const char* skipped, const ExtractionOptions& options,
                ExtractionReport& report);

// The walk over `entries` with options.threads threads (parallel_walk.cc).
void WalkEntriesInParallel(Unzipper& reader, const std::vector<ArchiveEntry>& entries,
                           const EntryNameMap& names, Destination& destination,
                           ExtractionReport& report);

}  // namespace addon::walk
