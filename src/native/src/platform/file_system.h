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
#include <streambuf>
#include <string>
#include <string_view>

namespace addon::platform {

// UTF-8 to wide text. Malformed sequences become U+FFFD, as the system
// conversion does; an empty result means failure.
std::optional<std::wstring> WideFromUtf8(std::string_view utf8);

// Wide text to the narrow file-name encoding; empty when it cannot be done.
std::optional<std::string> NarrowFromWide(std::wstring_view wide);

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
};

// Opens `path` if it names an existing regular file. Never blocks: a pipe,
// a device or a folder fails to open like a missing file (null).
std::unique_ptr<ReadOnlyFile> OpenReadOnlyFile(const std::string& path);

enum class PathKind { kMissing, kFolder, kFile, kOther };

PathKind KindOfPath(const std::string& path);
bool CanWriteTo(const std::string& path);
bool MakeFolder(const std::string& path);

// Opens `path` for binary output, created or truncated, so that other
// processes may read and write it meanwhile. Null when it can't be opened.
// Destroying the buffer closes the file.
std::unique_ptr<std::streambuf> OpenSharedOutputFile(const std::string& path);

// Sets the file's modification time to the MS-DOS date-time (date in the high
// 16 bits, time in the low 16), taken as local time; the access time is kept.
// A value that is no valid date-time, or a file that can't be changed, leaves
// the times as they are.
void SetModificationTimeFromDos(const std::string& path, std::uint32_t dos_date_time);

}  // namespace addon::platform
