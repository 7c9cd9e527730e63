// What package extraction needs from the operating system, as plain file
// operations. Narrow paths are in the system's narrow file-name encoding (the
// ANSI code page on Windows) and take "/" and "\" alike as separators on
// every system, so a package made on Windows lays out the same folders
// everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/failure.h"
#include "platform/buffered_output.h"

namespace addon::platform {

// UTF-8 to wide text. Malformed sequences become U+FFFD, as the system
// conversion does; nothing when the system refuses the conversion (an empty
// text converts to an empty one).
std::optional<std::wstring> WideFromUtf8(std::string_view utf8);

// Wide text to the narrow file-name encoding; nothing when it cannot be done.
std::optional<std::string> NarrowFromWide(std::wstring_view wide);

// Two names with the same identity are the same file (hard links included).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t index = 0;
  bool operator==(const FileIdentity& other) const {
    return device == other.device && index == other.index;
  }
};

// An existing regular file opened for reading, shared for reading with
// others. Closed when destroyed.
class ReadOnlyFile {
 public:
  virtual ~ReadOnlyFile() = default;

  // The file's size when it was opened.
  virtual std::uint64_t size() const = 0;

  // Reads up to `size` bytes at `offset`: the count read, fewer than asked
  // only at the end of the file; -1 on a read error.
  virtual std::int64_t ReadAt(std::uint64_t offset, unsigned char* buffer, std::size_t size) = 0;

  virtual FileIdentity identity() const = 0;
};

// Opens `path` if it names an existing regular file. Never blocks: a pipe,
// a device or a folder fails to open like a missing file (null), and
// `error`, where given, says why ("EISDIR" for a folder, "EINVAL" for a
// pipe or device).
std::unique_ptr<ReadOnlyFile> OpenReadOnlyFile(const std::string& path,
                                               SystemCause* error = nullptr);

// A file that this process alone can reach, for a private copy of a package:
// it has no name in any folder (on Linux O_TMPFILE, else a name removed at
// once; on Windows a file deleted on close, opened without sharing), and it
// vanishes when closed. It is written first, by position (several threads
// may write distinct ranges at once), then given its size and read.
class PrivateFile : public ReadOnlyFile {
 public:
  // Writes `size` bytes at `offset`; false when they can't all be written
  // (a full disk).
  virtual bool WriteAt(std::uint64_t offset, const unsigned char* bytes, std::size_t size) = 0;
  // The size that size() answers and reads stop at, once every write is done.
  virtual void SetSize(std::uint64_t size) = 0;
};

// A new private file in `folder` (narrow text), or null when none can be made
// there (an empty `folder` names none).
std::unique_ptr<PrivateFile> CreatePrivateFile(const std::string& folder);

// The system's folder for temporary files, in narrow text; empty when there
// is none.
std::string TemporaryFolder();

// Queries on the target folder's own path and its ancestors, which the caller
// chose, for making the target folder: links in them are followed.
enum class PathKind { kMissing, kFolder, kFile, kOther };

PathKind KindOfPath(const std::string& path);
bool CanWriteTo(const std::string& path);
bool MakeFolder(const std::string& path);

// True for one path component that the system can't hold as a name of its
// own (on Windows a device name, or a name with a stream separator ":");
// the output folders refuse such names. Lets a caller say why.
bool RefusesName(std::string_view component);

// What stands at a name inside an output folder.
struct ExistingFile {
  enum class Kind {
    kMissing,
    kRegularFile,  // a regular file that may be written
    // Anything else: a link or reparse point, a pipe, a device, a folder, a
    // read-only file, a name the system keeps for a device.
    kRefused,
  };
  Kind kind = Kind::kMissing;
  FileIdentity identity;         // a regular file's
  std::uint32_t attributes = 0;  // a regular file's permission bits (POSIX) or attributes (Windows)
};

// A new file in an output folder, created exclusively: nameless where the
// system allows (it never shows in the folder before it is placed, and
// vanishes with the process), else under a name of its own. It is removed
// when destroyed, unless it was placed. Bytes written to it are buffered; a
// failed write makes the stream go bad. Other processes may read and write
// it meanwhile. It must not outlive the folder that created it.
class TemporaryFile : public BufferedOutput {
 public:
  enum class Placement {
    kPlaced,     // it is now `name`
    kNameInUse,  // something may stand at `name`: look, then ReplaceInto
    kFailed,     // it can't be placed, and is dropped
  };

  // Sets the open file's modification time (on Windows its creation time
  // too) to the MS-DOS date-time (date in the high 16 bits, time in the low
  // 16), taken as local time; the access time is kept. A value that is no
  // valid date-time leaves the times as they are.
  virtual void SetTime(std::uint32_t dos_date_time) = 0;

  // Puts the file in place as `name` in its folder if nothing stands there,
  // never over anything that does.
  virtual Placement PlaceAsNew(std::string_view name) = 0;

  // The open file's identity, for removing it from its name later on
  // (OutputFolder::RemoveFileIf); nothing where the platform can't tell.
  virtual std::optional<FileIdentity> Identity() { return std::nullopt; }

  // Puts the file in place of `name` in its folder, with the permission bits
  // or attributes of `existing` when that is a regular file. False, and the
  // file removed, when that fails.
  virtual bool ReplaceInto(std::string_view name, const ExistingFile& existing) = 0;
};

// A folder that entries are written into. Everything below it is reached
// one name at a time without following a link: a name is always a single
// path component. Besides the platform's own, platform/memory/ implements it
// (and TemporaryFile) in memory, for the C++ tests and the fuzzer.
class OutputFolder {
 public:
  virtual ~OutputFolder() = default;

  // The subfolder `name`, made when missing. Null when it can't be made or
  // when anything other than a plain folder stands there (a link, a
  // reparse point, a file, a name the system keeps for a device).
  virtual std::unique_ptr<OutputFolder> OpenSubfolder(std::string_view name) = 0;

  // The same for a subfolder that exists already: never makes one (null
  // when nothing stands at the name), so that it can be opened ahead of the
  // entries that would make it.
  virtual std::unique_ptr<OutputFolder> OpenExistingSubfolder(std::string_view name) = 0;

  virtual ExistingFile Inspect(std::string_view name) = 0;

  // A new file made under `name` itself, in one call, where the platform
  // offers it: never over anything that stands there (a file, a folder, a
  // link: kNameInUse). Its PlaceAsNew(name) only completes it in place; a
  // file that is dropped before that is removed from `name` again, as long
  // as the name still holds the file that was made. Until it is complete,
  // others may see it there, shorter than it will be. kFailed leaves the
  // system's error (errno on POSIX) as the create met it.
  struct NamedFile {
    enum class Outcome { kMade, kNameInUse, kFailed, kNotOffered };
    Outcome outcome = Outcome::kNotOffered;
    std::unique_ptr<TemporaryFile> file;  // kMade only
  };
  virtual NamedFile CreateNamedFile(std::string_view /*name*/) { return {}; }

  // Makes the subfolder `name` where nothing stands there: true only when
  // this call made it, so that it may be taken back (RemoveEmptySubfolder)
  // if the walk ends before the entry that needs it. Platforms that can't
  // remove a folder while it is held open answer false and make nothing.
  virtual bool MakeNewSubfolder(std::string_view /*name*/) { return false; }

  // Removes the subfolder `name` if it is empty; false when it stays.
  virtual bool RemoveEmptySubfolder(std::string_view /*name*/) { return false; }

  // Removes the file `name` if it is still the file of `identity` (a file
  // this extraction completed, taken back): never what someone else put
  // there since. False when nothing was removed.
  virtual bool RemoveFileIf(std::string_view /*name*/, const FileIdentity& /*identity*/) {
    return false;
  }

  // Null when no file can be created here. Several threads may call it at
  // once, beside the one thread that calls everything else (the promise
  // forms' parallel walk makes files ahead of their turn); the file it gives
  // may then be used by that other thread.
  virtual std::unique_ptr<TemporaryFile> CreateTemporaryFile() = 0;
};

// How many folders an extraction keeps open at most. Each holds a
// descriptor (a handle), and a package whose entries take turns among many
// folders would otherwise reopen them entry after entry; on POSIX the
// budget is a share of the process's descriptor limit, so the host's own
// files never run short.
std::size_t MostHeldFolders();

// Opens an existing folder as an output folder (the working folder for an
// empty path); links in the path itself are followed. Null when it is no
// folder, and `error`, where given, says why ("ENOENT", "EACCES", "ENOTDIR").
std::unique_ptr<OutputFolder> OpenOutputFolder(const std::string& path,
                                               SystemCause* error = nullptr);

}  // namespace addon::platform
