#include "archive/atomic_extraction.h"

#include <memory>

#include "archive/extract_archive.h"
#include "archive/extraction_paths.h"
#include "archive/unzipper.h"
#include "common/failure.h"
#include "platform/resources_exhausted.h"
#include "platform/staging_folder.h"

namespace addon {
namespace {

Failure TargetFailure(const char* code, const char* text, const std::string& target_as_given) {
  return Failure(code, text + target_as_given + "'");
}

Failure TargetFolderFailure(const std::string& target_as_given) {
  return TargetFailure(failure_code::kTargetFolder, kTargetFolderFailure, target_as_given);
}

// The target's parent folder, made with its missing ancestors as a plain
// extraction makes the target's.
std::unique_ptr<platform::TargetParent> ParentOf(const std::string& target,
                                                 const std::string& target_as_given) {
  std::unique_ptr<platform::TargetParent> parent = platform::OpenTargetParent(target);
  if (parent) return parent;
  std::string path = target;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  const std::string folder = ParentFolderOf(path);
  if (!folder.empty() && CreateFolderTree(folder)) parent = platform::OpenTargetParent(target);
  if (!parent) throw TargetFolderFailure(target_as_given);
  return parent;
}

// The system ran out of what the staging folder needs: a failure with the
// system's error as its cause, never a skip.
Failure OutOfResourcesFailure(const platform::ResourcesExhausted& exhausted,
                              const std::string& target_as_given) {
  constexpr int kSystemError = -1;  // unzip's UNZ_ERRNO, as the walk's failures give it
  return Failure(failure_code::kOutOfResources, kTargetFolderFailure + target_as_given + "'",
                 kSystemError, exhausted.cause());
}

std::unique_ptr<platform::StagingFolder> CreateStaging(platform::TargetParent& parent,
                                                       const std::string& target_as_given) {
  std::unique_ptr<platform::StagingFolder> staging;
  try {
    staging = parent.CreateStagingFolder();
  } catch (const platform::ResourcesExhausted& exhausted) {
    throw OutOfResourcesFailure(exhausted, target_as_given);
  }
  if (!staging) throw TargetFolderFailure(target_as_given);
  return staging;
}

}  // namespace

ExtractionReport ExtractArchiveAtomically(std::string& archive_path, std::string& target_folder,
                                          const std::string& password,
                                          const ExtractionOptions& options, AtomicMode mode) {
  const std::string target_as_given = target_folder;
  archive_path = WideToNarrow(Utf8ToWide(archive_path));
  target_folder = WideToNarrow(Utf8ToWide(target_folder));
  // Verified, where a signature is asked for, before the target's parent is
  // looked at or any staging folder is made.
  Unzipper reader(OpenPackageToExtract(archive_path, target_folder, options), password);

  std::unique_ptr<platform::TargetParent> parent;
  try {
    parent = ParentOf(target_folder, target_as_given);
  } catch (const platform::ResourcesExhausted& exhausted) {
    throw OutOfResourcesFailure(exhausted, target_as_given);
  }
  // What runs that ended left behind; a live run's folder is kept.
  parent->RemoveLeftovers();
  const platform::PathKind kind = parent->KindOfTarget();
  if (mode == AtomicMode::kCreate && kind != platform::PathKind::kMissing) {
    throw TargetFailure(failure_code::kTargetExists, kTargetExistsFailure, target_as_given);
  }
  if (kind != platform::PathKind::kMissing && kind != platform::PathKind::kFolder) {
    throw TargetFolderFailure(target_as_given);
  }

  // From here on every way out removes the staging folder, unless it took
  // the target's name.
  const std::unique_ptr<platform::StagingFolder> staging = CreateStaging(*parent, target_as_given);
  ExtractionReport report;
  {
    std::unique_ptr<platform::OutputFolder> folder;
    try {
      folder = staging->OpenOutput();
    } catch (const platform::ResourcesExhausted& exhausted) {
      throw OutOfResourcesFailure(exhausted, target_as_given);
    }
    if (!folder) throw TargetFolderFailure(target_as_given);
    WriteAllEntries(reader, *folder, EntryNameMap{}, options, report);
  }
  reader.Close();
  if (options.abort_requested()) throw Failure(failure_code::kAborted, kAbortedFailure);

  using Outcome = platform::StagingFolder::Outcome;
  double removal_seconds = 0;
  const Outcome outcome = mode == AtomicMode::kCreate ? staging->MoveIntoPlace()
                                                      : staging->ReplaceTarget(removal_seconds);
  switch (outcome) {
    case Outcome::kDone:
      break;
    case Outcome::kTargetExists:
      if (mode == AtomicMode::kCreate) {
        throw TargetFailure(failure_code::kTargetExists, kTargetExistsFailure, target_as_given);
      }
      throw TargetFolderFailure(target_as_given);
    case Outcome::kTargetHeld:
      throw TargetFailure(failure_code::kTargetInUse, kTargetInUseFailure, target_as_given);
    case Outcome::kFailed:
      throw TargetFolderFailure(target_as_given);
  }
  if (mode == AtomicMode::kReplace) report.old_tree_removal_seconds = removal_seconds;
  return report;
}

}  // namespace addon
