// File operations relative to an open folder handle, from ntdll.dll: a name
// given here is one path component looked up in the folder that the handle
// holds, whatever has since happened to the folder's path. The Win32 file
// functions take whole paths only, which the system resolves anew on every
// call. The entries are looked up in ntdll.dll when first used, so the
// module imports nothing new.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win32/win32_handle.h"

namespace addon::platform {

// NTSTATUS values that the callers tell apart.
namespace nt_status {
inline constexpr std::uint32_t kSuccess = 0;
inline constexpr std::uint32_t kAccessDenied = 0xC0000022;
inline constexpr std::uint32_t kNameNotFound = 0xC0000034;
inline constexpr std::uint32_t kNameCollision = 0xC0000035;
inline constexpr std::uint32_t kPathNotFound = 0xC000003A;
inline constexpr std::uint32_t kSharingViolation = 0xC0000043;
inline constexpr std::uint32_t kUnavailable = 0xC0000002;  // ntdll's entries were not found
}  // namespace nt_status

// The name as the Win32 functions would use it as the last component of a
// path: the ANSI code page's text in UTF-16, trailing dots and spaces
// dropped (so "a." and "a " name "a"; a name of dots and spaces alone
// becomes empty, which would name the folder itself). Nothing when the text
// does not convert.
std::optional<std::wstring> RelativeName(std::string_view narrow);

struct RelativeOpen {
  std::uint32_t access;
  std::uint32_t share;
  std::uint32_t disposition;  // FILE_OPEN, FILE_CREATE, FILE_OPEN_IF
  std::uint32_t options;      // FILE_DIRECTORY_FILE, FILE_OPEN_REPARSE_POINT, ...
};

// NtCreateFile of `name` in `folder`, for synchronous I/O. A reparse point
// is opened itself when the options ask for it.
std::uint32_t OpenRelative(HANDLE folder, std::wstring_view name, const RelativeOpen& how,
                           Win32Handle& opened);

// Renames the open file `file` to `name` in `folder` (FileRenameInformation
// with a root directory); the file's handle needs DELETE access.
std::uint32_t RenameRelative(HANDLE file, HANDLE folder, std::wstring_view name, bool replace);

// ERROR_DISK_QUOTA_EXCEEDED, which not every SDK's headers declare.
inline constexpr int kErrorDiskQuotaExceeded = 1295;

// The Windows error code of a status that means the system ran out
// (handles, disk space, quota, memory), for ThrowIfExhausted; 0 for any
// other status.
int ExhaustionErrorOf(std::uint32_t status);

// The attributes of the open file or folder itself.
std::optional<std::uint32_t> AttributesOf(HANDLE handle);

// The number of names (hard links) of the open file.
std::optional<std::uint32_t> LinkCountOf(HANDLE handle);

}  // namespace addon::platform
