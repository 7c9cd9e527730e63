// All-or-nothing extraction, for the promise forms' `atomic` option: the
// package is written into a staging folder beside the target and the whole
// folder takes the target's name in one step once every entry is written
// and checked. A failure, a limit or an abort removes the staging folder
// before the call ends, and the target stays as it was.
#pragma once

#include <string>

#include "archive/extraction_options.h"

namespace addon {

enum class AtomicMode {
  kCreate,   // the target must not exist; it appears whole
  kReplace,  // the target may exist and is replaced whole
};

// ExtractArchive with options (extract_archive.h), written as a whole. The
// report's `old_tree_removal_seconds` is set in kReplace mode.
ExtractionReport ExtractArchiveAtomically(std::string& archive_path, std::string& target_folder,
                                          const std::string& password,
                                          const ExtractionOptions& options, AtomicMode mode);

inline constexpr char kTargetExistsFailure[] = "The target folder exists already: '";
inline constexpr char kTargetInUseFailure[] =
    "The target folder can't be replaced while a file inside it is open: '";

}  // namespace addon
