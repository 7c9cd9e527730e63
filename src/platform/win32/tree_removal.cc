#include "platform/win32/tree_removal.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/win32/relative_files.h"

namespace addon::platform {
namespace {

constexpr DWORD kAnyShare = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A folder entered to be emptied, and a name deleted as it is (a file, or a
// link of any kind, never followed).
constexpr RelativeOpen kFolderToEmpty{
    DELETE | FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
    kAnyShare, FILE_OPEN,
    FILE_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT};
constexpr RelativeOpen kNameToDelete{DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                                     kAnyShare, FILE_OPEN,
                                     FILE_OPEN_REPARSE_POINT | FILE_OPEN_FOR_BACKUP_INTENT};

struct FolderEntry {
  std::wstring name;
  DWORD attributes;
};

bool ListFolder(HANDLE folder, std::vector<FolderEntry>& entries) {
  std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
  const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
  FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
  for (;;) {
    if (!GetFileInformationByHandleEx(folder, kind, buffer.data(), bytes)) {
      return GetLastError() == ERROR_NO_MORE_FILES;
    }
    kind = FileIdBothDirectoryInfo;
    const auto* record = reinterpret_cast<const unsigned char*>(buffer.data());
    for (;;) {
      const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(record);
      const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (name != L"." && name != L"..") entries.push_back({name, entry->FileAttributes});
      if (entry->NextEntryOffset == 0) break;
      record += entry->NextEntryOffset;
    }
  }
}

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
  std::wstring path = folder;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path + name;
}

// A folder to enter: a plain folder by its listing, by its open handle and
// by its name.
bool IsPlainFolder(const FolderEntry& entry, const std::wstring& path) {
  if ((entry.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  const DWORD shown = GetFileAttributesW(path.c_str());
  return shown != INVALID_FILE_ATTRIBUTES && (shown & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool IsPlainFolderHandle(HANDLE handle) {
  const std::optional<std::uint32_t> attributes = AttributesOf(handle);
  return attributes && (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (*attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

std::wstring WidePath(const std::string& narrow) {
  if (narrow.empty()) return std::wstring();
  const int size = static_cast<int>(narrow.size());
  const int length = MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, wide.data(), length);
  return wide;
}

bool MarkForDeletion(HANDLE handle) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  if (SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition)) {
    return true;
  }
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic) ||
      (basic.FileAttributes & FILE_ATTRIBUTE_READONLY) == 0) {
    return false;
  }
  basic.FileAttributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  return SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic) &&
         SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

bool RemoveFolderContents(HANDLE folder, const std::wstring& path) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, entries)) return false;
  bool removed = true;
  for (const FolderEntry& entry : entries) {
    const std::wstring full = Join(path, entry.name);
    Win32Handle opened(INVALID_HANDLE_VALUE);
    if (IsPlainFolder(entry, full)) {
      const std::uint32_t status = OpenRelative(folder, entry.name, kFolderToEmpty, opened);
      if (status == nt_status::kNameNotFound) continue;
      if (status != nt_status::kSuccess || !IsPlainFolderHandle(opened.get()) ||
          !RemoveFolderContents(opened.get(), full) || !MarkForDeletion(opened.get())) {
        removed = false;
      }
      continue;
    }
    const std::uint32_t status = OpenRelative(folder, entry.name, kNameToDelete, opened);
    if (status == nt_status::kNameNotFound) continue;
    if (status != nt_status::kSuccess || !MarkForDeletion(opened.get())) removed = false;
  }
  return removed;
}

bool FolderContentsRemovable(HANDLE folder, const std::wstring& path) {
  std::vector<FolderEntry> entries;
  if (!ListFolder(folder, entries)) return false;
  for (const FolderEntry& entry : entries) {
    const std::wstring full = Join(path, entry.name);
    const bool enter = IsPlainFolder(entry, full);
    Win32Handle opened(INVALID_HANDLE_VALUE);
    const std::uint32_t status =
        OpenRelative(folder, entry.name, enter ? kFolderToEmpty : kNameToDelete, opened);
    if (status == nt_status::kNameNotFound) continue;
    if (status != nt_status::kSuccess) return false;
    if (enter && IsPlainFolderHandle(opened.get()) &&
        !FolderContentsRemovable(opened.get(), full)) {
      return false;
    }
  }
  return true;
}

}  // namespace addon::platform
