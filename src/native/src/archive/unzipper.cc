#include "archive/unzipper.h"

#include <stdexcept>
#include <utility>

#include "platform/file_system.h"

namespace addon {
namespace {

// Opens the package through the platform's file functions: read-only,
// shared for reading, an existing regular file only.
UnzipHandle OpenArchive(const std::string& archive_path) {
  zlib_filefunc64_def functions;
  platform::FillPackageFileFunctions(functions);
  return UnzipHandle(unzOpen2_64(archive_path.c_str(), &functions));
}

}  // namespace

Unzipper::Unzipper(std::string archive_path, std::string password)
    : password_(std::move(password)), archive_path_(std::move(archive_path)) {
  archive_ = OpenArchive(archive_path_);
  if (!archive_) throw std::runtime_error(kOpenArchiveFailure);
  open_ = true;
}

void Unzipper::Close() {
  if (!open_) return;
  current_entry_.Close();
  archive_.reset();
  open_ = false;
}

bool Unzipper::GoToEntry(const ArchiveEntry& entry) {
  unz64_file_pos position;
  position.pos_in_zip_directory = entry.position.record_offset;
  position.num_of_file = entry.position.entry_index;
  return unzGoToFilePos64(archive_.get(), &position) == UNZ_OK;
}

int Unzipper::OpenCurrentEntry(const ArchiveEntry& entry) {
  return current_entry_.Open(archive_.get(), entry, password_);
}

int Unzipper::ReadCurrentEntry(unsigned char* buffer, unsigned size) {
  return current_entry_.Read(buffer, size);
}

int Unzipper::CloseCurrentEntry() { return current_entry_.Close(); }

}  // namespace addon
