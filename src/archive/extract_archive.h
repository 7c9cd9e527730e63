// The extraction walk: a package's entries written into a target folder.
// ExtractArchive is the whole call; the other routines are its steps, one
// entry at a time. Failures that end an extraction are thrown as Failure
// with the message that the script sees.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "archive/extraction_options.h"
#include "archive/unzipper.h"
#include "platform/file_system.h"

namespace addon {

// Stored entry names to the names under which they are written in the
// target folder. std::string orders its characters as unsigned bytes.
using EntryNameMap = std::map<std::string, std::string>;

// Converts both paths from UTF-8 to the narrow file-name encoding (they are
// replaced by their narrow forms), opens the package and writes every entry
// under its stored name. True when the walk reached the end of the package.
bool ExtractArchive(std::string& archive_path, std::string& target_folder,
                    const std::string& password);

// The same, with the options of the promise forms: the walk can be stopped
// (Failure kAborted), limited (Failure kLimit, skipped entries) and
// followed; the report says what was written and what was skipped.
ExtractionReport ExtractArchive(std::string& archive_path, std::string& target_folder,
                                const std::string& password, const ExtractionOptions& options);

// Opens the package at `archive_path` (narrow) once for an extraction into
// `target_folder`: where the build or the options ask for a signature, its
// verified private copy, before anything of the target is looked at (Failure
// kSignatureMissing or kSignatureInvalid); the package itself otherwise.
std::unique_ptr<platform::ReadOnlyFile> OpenPackageToExtract(const std::string& archive_path,
                                                             const std::string& target_folder,
                                                             const ExtractionOptions& options);

// Writes every listed entry of `reader` into `target_folder`, under the name
// that `names` gives it or else its stored name, in directory order. The
// target folder (and its missing ancestors) is made when the first entry is
// written; a target that is no folder and can't be made throws Failure
// kTargetFolder before any entry is written. Single entries that can't be
// written are skipped: a name that could leave the target folder or holds a
// zero byte, a link, a special file or a read-only file in the way, the
// package itself. Each file is written as a new file of its own (nameless
// where the system allows), verified, and only then put in place, so a
// failure leaves an existing file as it was; a failure to open, read or
// verify an entry's data is thrown and ends the walk, unless the entry's
// name could not have been written (then it is skipped). Returns true at the
// end of the list.
bool WriteAllEntries(Unzipper& reader, const std::string& target_folder, const EntryNameMap& names);

// The same walk into `target`, a folder the caller has open (the C++ tests'
// and the fuzzer's folder in memory, or one of the platform's): the target's
// own checks and its making are the caller's.
bool WriteAllEntries(Unzipper& reader, platform::OutputFolder& target, const EntryNameMap& names);

// The same into an open folder, with options and a report.
void WriteAllEntries(Unzipper& reader, platform::OutputFolder& target, const EntryNameMap& names,
                     const ExtractionOptions& options, ExtractionReport& report);

// The same with options and a report: `target_as_given` is the target as
// the caller spelt it, for messages; each entry ends up in `report.written`
// or, with its reason, in `report.skipped`.
bool WriteAllEntries(Unzipper& reader, const std::string& target_folder,
                     const std::string& target_as_given, const EntryNameMap& names,
                     const ExtractionOptions& options, ExtractionReport& report);

inline constexpr char kTargetFolderFailure[] = "Error, couldn't create the target folder '";
inline constexpr char kAbortedFailure[] = "The extraction was aborted";

// Gives the file the entry's DOS date-time as its modification time; a value
// that is no date-time is left alone.
void RestoreFileTime(platform::TemporaryFile& file, std::uint32_t dos_date_time);

}  // namespace addon
