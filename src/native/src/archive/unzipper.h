// The reader of one ZIP package for one extraction: it opens the package,
// lists its entries, goes to an entry by its directory position, reads the
// entry's data and writes entries into a target folder. Failures that end an
// extraction are thrown as std::runtime_error with their message.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/entry_data_reader.h"
#include "archive/entry_name_map.h"
#include "archive/unzip_handle.h"

namespace addon {

inline constexpr char kOpenArchiveFailure[] = "Error loading zip file!";
inline constexpr char kEntryInfoFailure[] = "Error, couln't get the current entry info";

class Unzipper {
 public:
  // Copies both strings and opens the package; throws kOpenArchiveFailure.
  Unzipper(std::string archive_path, std::string password);
  Unzipper(const Unzipper&) = delete;
  Unzipper& operator=(const Unzipper&) = delete;
  ~Unzipper() { Close(); }

  // Closes the package (an entry still open first, its result dropped).
  // Further calls do nothing.
  void Close();

  // Writes every listed entry into `target_folder`, under the name that
  // `names` gives it or else its stored name, in directory order. Single
  // entries that can't be written are skipped; a failure to open, read or
  // verify an entry's data is thrown and ends the walk, and what was written
  // before stays. Returns true at the end of the list.
  bool WriteAllEntries(const std::string& target_folder, const EntryNameMap& names);

  // Every entry with a non-empty name, in directory order; a directory
  // record that can't be read throws kEntryInfoFailure.
  std::vector<ArchiveEntry> ListEntries();

  // The library's current entry, its name read whole; throws kEntryInfoFailure.
  ArchiveEntry ReadEntryInfo();

  // Makes a listed entry current again.
  bool GoToEntry(const ArchiveEntry& entry);

  // The current entry's data, as EntryDataReader describes.
  int OpenCurrentEntry(const ArchiveEntry& entry);
  int ReadCurrentEntry(unsigned char* buffer, unsigned size);
  int CloseCurrentEntry();

 private:
  bool WriteEntry(const ArchiveEntry& entry, const std::string& output_path);
  int WriteEntryFile(const std::string& output_path, const ArchiveEntry& entry);
  void CopyEntryData(std::ostream& output, const ArchiveEntry& entry);

  std::string password_;
  std::string archive_path_;
  bool open_ = false;
  UnzipHandle archive_;
  EntryDataReader current_entry_;  // declared after the handle, so it closes first
};

}  // namespace addon
