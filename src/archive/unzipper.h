// The package reader: one ZIP package, opened for one extraction. It lists
// the package's entries, makes a listed entry current again by its directory
// position, and reads the current entry's data. It only reads; it knows
// nothing of where the entries go.
#pragma once

#include <unzip.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "archive/archive_entry.h"
#include "archive/central_directory.h"
#include "archive/entry_data_reader.h"
#include "archive/entry_source.h"
#include "archive/package_file.h"
#include "archive/stored_bytes.h"
#include "common/wipe.h"

namespace addon {

inline constexpr char kOpenArchiveFailure[] = "Error loading zip file!";
inline constexpr char kEntryInfoFailure[] = "Error, couln't get the current entry info";
inline constexpr char kOverlappingEntriesFailure[] = "Error, overlapping entries in zip file";

// Opens the package file at `archive_path` for reading. A package that
// cannot be opened throws kPackageOpen, "missing" or "unreadable" as its
// finer code and the system's error behind it, which the promise forms show.
std::unique_ptr<platform::ReadOnlyFile> OpenPackageFile(const std::string& archive_path);

class Unzipper {
 public:
  // Opens the package: an existing regular file, read-only and shared for
  // reading. Throws Failure kPackageOpen.
  // The reader keeps one copy of the password, wiped when it ends.
  Unzipper(const std::string& archive_path, std::string_view password);
  // The same over a package opened already (or its verified copy).
  Unzipper(std::unique_ptr<platform::ReadOnlyFile> package, std::string_view password);
  Unzipper(const Unzipper&) = delete;
  Unzipper& operator=(const Unzipper&) = delete;
  ~Unzipper() { Close(); }

  // Closes the package (an entry still open first, its result dropped).
  // Further calls do nothing.
  void Close();

  // Every entry, in directory order, empty names included. A directory
  // record that can't be read throws Failure kEntryInfo; entries whose
  // local headers and data overlap, or run into the directory, throw
  // Failure kOverlappingEntries. The sizes are the directory's, zip64 sizes
  // included.
  std::vector<ArchiveEntry> ListEntries();

  // Makes a listed entry current again.
  bool GoToEntry(const ArchiveEntry& entry);

  // Opens the current entry's data, which must be `entry`'s, with the
  // reader's password: 0 or the library's code (EntryDataReader::Open), or
  // for a WinZip AES entry one of aes_result's codes (aes_entry.h).
  // Read and close it through `entry_data`.
  int OpenEntry(const ArchiveEntry& entry);
  EntryDataReader& entry_data() { return entry_data_; }

  // For a reader of its own on another thread (positioned_entry.h): checks
  // the local header of the current entry, which must be `entry`'s, as
  // OpenEntry does, and sets `data_offset` to where its stored bytes begin;
  // 0 or the library's code. An entry whose reader needs no offset
  // (ReadsAtDataOffset: a method that can't be read, WinZip AES, which is
  // read by position) gives 0 without a look.
  int LocateEntryData(const ArchiveEntry& entry, std::uint64_t& data_offset);
  PackageReads& shared_reads() { return file_->shared_reads(); }
  std::string_view password() const { return password_.view(); }

  // The package file's identity, so that it is never written over.
  platform::FileIdentity package_identity() const { return package_identity_; }

 private:
  struct LibraryCloser {
    void operator()(unzFile archive) const { unzClose(archive); }
  };
  using LibraryHandle = std::unique_ptr<std::remove_pointer_t<unzFile>, LibraryCloser>;

  // The current entry's stored bytes, raw: no decryption, no inflation, no
  // CRC test. Never asked for more than the entry's compressed size.
  class CurrentEntryBytes final : public StoredBytes {
   public:
    CurrentEntryBytes(const LibraryHandle& archive, PackageFile& file)
        : archive_(archive), bytes_(file) {}
    int Open() override;
    // The library checked the local header and found where the data
    // begins; the data itself is read from there, straight into the
    // caller's buffer (the library would copy it through a buffer of its
    // own, 16 KiB at a time), and fails as the library's read does.
    int Read(unsigned char* buffer, unsigned size) override { return bytes_.Read(buffer, size); }
    int Close() override;
    // Where the data of the entry opened last begins.
    std::uint64_t data_offset() const { return data_offset_; }

   private:
    const LibraryHandle& archive_;
    PositionedBytes bytes_;
    std::uint64_t data_offset_ = 0;
  };

  ArchiveEntry ReadEntryInfo();

  WipedString password_;  // wiped also when the constructor throws
  platform::FileIdentity package_identity_;
  DirectoryBounds directory_;
  std::uint64_t next_record_ = 0;  // where the record after the last one read begins
  // Declared in the order they are made; they are destroyed the other way
  // round, so the entry closes before the library's handle, and the handle
  // before the file it reads.
  std::unique_ptr<PackageFile> file_;
  LibraryHandle archive_;
  CurrentEntryBytes current_bytes_{archive_, *file_};
  EntrySource source_{*file_, &current_bytes_};
  EntryDataReader entry_data_;
};

}  // namespace addon
