#include <stdexcept>

#include "archive/unzipper.h"

namespace addon {

ArchiveEntry Unzipper::ReadEntryInfo() {
  unzFile archive = archive_.get();
  // Most names fit the first buffer; a longer one is read again at its full
  // length. The library does not terminate a name that fills the buffer, so
  // the length comes from the record, never from a terminator.
  char short_name[256];
  unz_file_info64 info;
  if (unzGetCurrentFileInfo64(archive, &info, short_name, sizeof short_name, nullptr, 0, nullptr,
                              0) != UNZ_OK) {
    throw std::runtime_error(kEntryInfoFailure);
  }
  ArchiveEntry entry;
  if (info.size_filename <= sizeof short_name) {
    entry.name.assign(short_name, info.size_filename);
  } else {
    entry.name.resize(info.size_filename);
    if (unzGetCurrentFileInfo64(archive, &info, entry.name.data(), info.size_filename, nullptr, 0,
                                nullptr, 0) != UNZ_OK) {
      throw std::runtime_error(kEntryInfoFailure);
    }
  }
  unz64_file_pos position;
  if (unzGetFilePos64(archive, &position) != UNZ_OK) throw std::runtime_error(kEntryInfoFailure);

  entry.compressed_size = info.compressed_size;
  entry.uncompressed_size = info.uncompressed_size;
  entry.dos_date_time = static_cast<std::uint32_t>(info.dosDate);
  entry.crc = static_cast<std::uint32_t>(info.crc);
  entry.flags = static_cast<std::uint16_t>(info.flag);
  entry.method = static_cast<std::uint16_t>(info.compression_method);
  entry.position.record_offset = position.pos_in_zip_directory;
  entry.position.entry_index = position.num_of_file;
  return entry;
}

}  // namespace addon
