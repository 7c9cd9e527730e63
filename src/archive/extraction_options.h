// What a caller may ask of one extraction beyond the package, the target and
// the password (a way to stop it, limits, progress), and the report of what
// it wrote and skipped. The synchronous exports ask nothing and drop the
// report; the promise forms use all of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace addon {

// Bounds that a package must keep. `bytes` and `entries` are checked
// against the central directory before anything is written; a package over
// either is refused (Failure kLimit). A file with more than `depth` folders
// above it (a/b/c.txt has 2), or a folder entry that makes more than
// `depth` folders, is skipped.
struct ExtractionLimits {
  std::optional<std::uint64_t> bytes;    // the declared uncompressed sizes of the file entries
  std::optional<std::uint64_t> entries;  // the directory's records, folders included
  std::optional<std::uint64_t> depth;
};

// How far a walk has come: entries dealt with (written or skipped) and the
// declared uncompressed bytes of the file entries among them, beside the
// totals of the central directory.
struct ExtractionProgress {
  std::uint64_t entries = 0;
  std::uint64_t entries_total = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bytes_total = 0;
};

struct ExtractionOptions {
  // A word that another thread sets to non-zero to stop the walk. It is
  // read between entries and while an entry's data is copied; once it is
  // set, the entry in progress is dropped like a failed one (its temporary
  // file removed) and the walk throws Failure kAborted. Null: never stops.
  const std::int32_t* abort_flag = nullptr;
  ExtractionLimits limits;
  // Called on the walking thread once the directory is read and after
  // every entry. What it throws ends the walk as a failure does.
  std::function<void(const ExtractionProgress&)> progress;
  // Threads that read, decrypt, inflate and check entries, this one
  // included; the entries are still created and put in place one by one, in
  // directory order, on this thread, with the same result as one thread
  // gives. 1: everything on this thread. At most ThreadPool::kMostThreads,
  // the threads the process's pool may hold: the caller keeps it within
  // that (the promise forms' native entry refuses a count beyond it).
  unsigned threads = 1;
  // With more than one thread, entries below this size (stored and
  // uncompressed) are read whole, and each larger one streams through
  // stages on threads of their own (entry_pipeline.h). Tests lower it to
  // reach the streaming with small packages.
  std::uint64_t whole_entry_bound = std::uint64_t{16} << 20;
  // Tests each ZipCrypto entry's check byte when it is opened, so that a
  // wrong password fails it (kWrongPassword) instead of showing later as
  // damage. The synchronous exports leave it off.
  bool check_password_byte = false;

  // Refuse an unsigned package even where the build allows one. It can only
  // add to what the build requires (verified_package.h), never take away.
  bool require_signature = false;

  bool abort_requested() const {
    return abort_flag != nullptr && __atomic_load_n(abort_flag, __ATOMIC_ACQUIRE) != 0;
  }
};

// Why an entry was not written. The texts are part of the promise forms'
// report; docs/error-codes.json lists them ("skipReasons"), and a new one
// goes there too.
namespace skip_reason {
inline constexpr const char kTraversal[] = "traversal";       // could leave the target folder
inline constexpr const char kInvalidName[] = "invalid-name";  // empty, or holds a zero byte
// A component the system can't hold as a name (Windows: a device name, a ":").
inline constexpr const char kReservedName[] = "reserved-name";
inline constexpr const char kDepth[] = "depth";  // more folders above it than the limit
// A link, a special file, a folder or a read-only file where the file or
// one of its folders would go, or a folder on the way that can't be made.
inline constexpr const char kInTheWay[] = "in-the-way";
inline constexpr const char kPackageItself[] = "package-itself";  // the package being read
// The file could not be created or put in place (no room, no access, held).
inline constexpr const char kNotWritten[] = "not-written";
inline constexpr const char kUnreadableRecord[] = "unreadable-record";  // not found again
}  // namespace skip_reason

struct SkippedEntry {
  std::string name;    // the entry's name as stored
  const char* reason;  // one of skip_reason, static storage
};

struct ExtractionReport {
  std::vector<std::string> written;  // entries written (files and folders), as stored
  std::vector<SkippedEntry> skipped;
  ExtractionProgress progress;  // as it stood at the end
  // An all-or-nothing replace: how long the old tree took to remove.
  std::optional<double> old_tree_removal_seconds;
};

}  // namespace addon
