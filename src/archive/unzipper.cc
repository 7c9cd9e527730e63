#include "archive/unzipper.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "common/failure.h"

namespace addon {
namespace {

[[noreturn]] void ThrowEntryInfoFailure() {
  throw Failure(failure_code::kEntryInfo, kEntryInfoFailure);
}

// A package that could not be opened: "missing" when no file stands at its
// path, "unreadable" when one stands there but can't be read as a file.
Failure OpenFailure(const SystemCause& error) {
  const std::string_view code = error.code;
  const bool missing = code == "ENOENT" || code == "ENOTDIR";
  return std::move(Failure(failure_code::kPackageOpen, kOpenArchiveFailure)
                       .WithDetailedCode(missing ? failure_code::kPackageMissing
                                                 : failure_code::kPackageUnreadable)
                       .WithSystemError(error));
}

// A file that opened but whose directory can't be read: no end record at all
// is no package; an end record whose directory can't be read is a damaged one.
Failure DirectoryFailure(PackageFile& file) {
  return std::move(Failure(failure_code::kPackageOpen, kOpenArchiveFailure)
                       .WithDetailedCode(HasEndRecord(file) ? failure_code::kPackageDamaged
                                                            : failure_code::kNotAPackage));
}

// The package's identity, read before the reader takes the file over.
platform::FileIdentity IdentityOf(const platform::ReadOnlyFile* opened) {
  if (opened == nullptr) throw Failure(failure_code::kPackageOpen, kOpenArchiveFailure);
  return opened->identity();
}

}  // namespace

std::unique_ptr<platform::ReadOnlyFile> OpenPackageFile(const std::string& archive_path) {
  SystemCause open_error{"UNKNOWN", 0, "open", ""};
  std::unique_ptr<platform::ReadOnlyFile> opened =
      platform::OpenReadOnlyFile(archive_path, &open_error);
  if (!opened) throw OpenFailure(open_error);
  return opened;
}

Unzipper::Unzipper(const std::string& archive_path, std::string_view password)
    : Unzipper(OpenPackageFile(archive_path), password) {}

// The members that read the package are made over the file from the start,
// so it is opened (IdentityOf) before any of them.
Unzipper::Unzipper(std::unique_ptr<platform::ReadOnlyFile> opened, std::string_view password)
    : password_(std::string(password)),
      package_identity_(IdentityOf(opened.get())),
      file_(std::make_unique<PackageFile>(std::move(opened))) {
  zlib_filefunc64_def functions;
  file_->FillFileFunctions(functions);
  // The library's open hands back the file above whatever name it is given.
  archive_.reset(unzOpen2_64("package", &functions));
  if (!archive_) throw DirectoryFailure(*file_);
  std::optional<DirectoryBounds> directory = LocateCentralDirectory(*file_);
  if (!directory) throw DirectoryFailure(*file_);
  directory_ = *directory;
  // The directory is read once and held: listing reads every record (the
  // library, and the reader for what the library doesn't tell), and the walk
  // reads each again to reach its entry. One of any size the file can hold
  // is not held past this bound (the windows serve it then), so that a
  // 32-bit host keeps its address space.
  constexpr std::uint64_t kLargestHeldDirectory = std::uint64_t{64} << 20;
  const std::uint64_t directory_size = directory_.end - directory_.start;
  if (directory_size <= kLargestHeldDirectory) {
    file_->Hold(directory_.bytes_before + directory_.start,
                static_cast<std::size_t>(directory_size));
  }
}

void Unzipper::Close() {
  entry_data_.Abandon();
  source_.Release();
  archive_.reset();
  file_.reset();
}

ArchiveEntry Unzipper::ReadEntryInfo() {
  unzFile archive = archive_.get();
  // Most names fit the first buffer; a longer one is read again at its full
  // length. The library does not terminate a name that fills the buffer, so
  // the length comes from the record, never from a terminator.
  char short_name[256];
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(archive, &info, short_name, sizeof short_name, nullptr, 0, nullptr,
                              0) != UNZ_OK) {
    ThrowEntryInfoFailure();
  }
  ArchiveEntry entry;
  if (info.size_filename <= sizeof short_name) {
    entry.name.assign(short_name, info.size_filename);
  } else {
    entry.name.resize(info.size_filename);
    if (unzGetCurrentFileInfo64(archive, &info, entry.name.data(), info.size_filename, nullptr, 0,
                                nullptr, 0) != UNZ_OK) {
      ThrowEntryInfoFailure();
    }
  }
  unz64_file_pos position;
  if (unzGetFilePos64(archive, &position) != UNZ_OK) ThrowEntryInfoFailure();
  // The record once more, for what the library does not tell: where the
  // entry's local header is. Its sizes are taken from the same reading, so
  // that the data checked for overlaps is the data that is read.
  const std::optional<RecordLayout> layout =
      ReadRecordLayout(*file_, directory_.bytes_before + position.pos_in_zip_directory);
  if (!layout || layout->name_size != entry.name.size()) ThrowEntryInfoFailure();

  entry.compressed_size = layout->compressed_size;
  entry.uncompressed_size = layout->uncompressed_size;
  entry.local_header_offset = directory_.bytes_before + layout->local_header_offset;
  next_record_ = position.pos_in_zip_directory + layout->record_size;
  entry.dos_date_time = static_cast<std::uint32_t>(info.dosDate);
  entry.crc = static_cast<std::uint32_t>(info.crc);
  entry.flags = static_cast<std::uint16_t>(info.flag);
  entry.method = static_cast<std::uint16_t>(info.compression_method);
  entry.position.record_offset = position.pos_in_zip_directory;
  entry.position.entry_index = position.num_of_file;
  return entry;
}

std::vector<ArchiveEntry> Unzipper::ListEntries() {
  std::vector<ArchiveEntry> entries;
  unzFile archive = archive_.get();
  unz_global_info64 global;
  if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) ThrowEntryInfoFailure();
  // The count comes from the package itself: trust it for a head start, not
  // for an allocation of any size.
  constexpr std::uint64_t kMostReserved = 1 << 16;
  entries.reserve(
      static_cast<std::size_t>(std::min<std::uint64_t>(global.number_entry, kMostReserved)));

  // A package without entries also fails to go to its first one; only a
  // package that has entries has a record that could not be read.
  int walk = unzGoToFirstFile(archive);
  if (walk != UNZ_OK && global.number_entry == 0) return entries;
  // A count of 0xFFFF may stand for more entries (the zip64 end record has
  // the real count), and the library then walks on until a record fails to
  // read. Such a directory is walked to its end instead.
  const bool to_directory_end = global.number_entry == 0xFFFF;
  std::vector<EntrySpan> spans;
  spans.reserve(entries.capacity());
  while (walk == UNZ_OK) {
    ArchiveEntry entry = ReadEntryInfo();
    spans.push_back({entry.local_header_offset, entry.name.size(), entry.compressed_size});
    entries.push_back(std::move(entry));
    if (to_directory_end && next_record_ >= directory_.end) {
      walk = UNZ_END_OF_LIST_OF_FILE;
      break;
    }
    walk = unzGoToNextFile(archive);
  }
  if (walk != UNZ_END_OF_LIST_OF_FILE) ThrowEntryInfoFailure();
  // Before anything is written: the output of a package is then bounded by
  // its own entries' data.
  if (EntriesOverlap(std::move(spans), directory_.bytes_before + directory_.start)) {
    throw Failure(failure_code::kOverlappingEntries, kOverlappingEntriesFailure);
  }
  return entries;
}

bool Unzipper::GoToEntry(const ArchiveEntry& entry) {
  unz64_file_pos position;
  position.pos_in_zip_directory = entry.position.record_offset;
  position.num_of_file = entry.position.entry_index;
  return unzGoToFilePos64(archive_.get(), &position) == UNZ_OK;
}

int Unzipper::OpenEntry(const ArchiveEntry& entry) {
  if (!file_) return UNZ_PARAMERROR;  // closed: nothing left to read
  return source_.Open(entry_data_, entry, ReadingMode::kCurrentEntry, 0, password_.view());
}

int Unzipper::LocateEntryData(const ArchiveEntry& entry, std::uint64_t& data_offset) {
  data_offset = 0;
  if (!ReadsAtDataOffset(entry)) return UNZ_OK;
  entry_data_.Abandon();
  const int opened = current_bytes_.Open();
  if (opened != UNZ_OK) return opened;
  data_offset = current_bytes_.data_offset();
  current_bytes_.Close();
  return UNZ_OK;
}

int Unzipper::CurrentEntryBytes::Open() {
  int method = 0;
  int level = 0;
  const int opened = unzOpenCurrentFile3(archive_.get(), &method, &level, /*raw=*/1, nullptr);
  data_offset_ = opened == UNZ_OK ? unzGetCurrentFileZStreamPos64(archive_.get()) : 0;
  bytes_.Start(data_offset_);
  return opened;
}

int Unzipper::CurrentEntryBytes::Close() { return unzCloseCurrentFile(archive_.get()); }

}  // namespace addon
