/*
 * Opens, renames and queries files through ntdll, with each name taken relative to an open folder
 * handle instead of a full path. RelativeName makes the wide name that OpenRelative and
 * RenameRelative take, so it runs before them; an empty result names no entry below the folder.
 * The ntdll entry points sit in one table, filled on first use and shared by the whole process.
 * Failures come back as a raw status or an empty optional, and ExhaustionErrorOf picks out the
 * statuses that mean a resource ran out.
 */
#include "platform/win32/relative_files.h"

#include <winternl.h>

#include <cstddef>
#include <cstring>
#include <vector>

namespace addon::platform {
namespace {

// Information classes and records of ntdll's file calls, as documented for
// drivers; winternl.h leaves most of them out.
constexpr ULONG kFileStandardInformation = 5;
constexpr ULONG kFileRenameInformation = 10;
constexpr ULONG kFileAttributeTagInformation = 35;

// The system fills this record by position, so no field may be dropped or reordered, although only
// number_of_links is read.
struct StandardInformation {
  LARGE_INTEGER allocation_size;
  LARGE_INTEGER end_of_file;
  ULONG number_of_links;
  BOOLEAN delete_pending;
  BOOLEAN directory;
};

struct AttributeTagInformation {
  ULONG attributes;
  ULONG reparse_tag;
};

using NtCreateFileCall = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES,
                                          PIO_STATUS_BLOCK, PLARGE_INTEGER, ULONG, ULONG, ULONG,
                                          ULONG, PVOID, ULONG);
using NtSetInformationFileCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);
using NtQueryInformationFileCall = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, ULONG);

struct Entries {
  NtCreateFileCall create_file = nullptr;
  NtSetInformationFileCall set_information = nullptr;
  NtQueryInformationFileCall query_information = nullptr;

  // One missing entry disables every function that uses the table, so a file can't be opened here
  // and then turn out to be impossible to rename.
  bool complete() const { return create_file && set_information && query_information; }
};

template <typename Call>
Call Find(HMODULE library, const char* name) {
  // GetProcAddress answers a generic function pointer; the entry's real
  // type is the documented one.
  return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

// ntdll.dll is in every process; the lookup runs once, and a function-local
// static is initialised once even when threads race for it.
const Entries& Ntdll() {
  // A failed lookup is kept as well: it isn't tried again, and complete() stays false for the life
  // of the process.
  static const Entries entries = [] {
    Entries found;
    const HMODULE library = GetModuleHandleA("ntdll.dll");
    if (library == nullptr) return found;
    found.create_file = Find<NtCreateFileCall>(library, "NtCreateFile");
    found.set_information = Find<NtSetInformationFileCall>(library, "NtSetInformationFile");
    found.query_information = Find<NtQueryInformationFileCall>(library, "NtQueryInformationFile");
    return found;
  }();
  return entries;
}

// A counted name for ntdll; the text must outlive the call.
bool CountedName(std::wstring_view name, UNICODE_STRING& counted) {
  constexpr std::size_t kLargest = 0x7FFE;  // bytes a UNICODE_STRING can count
  // Checked before the casts to USHORT, which would otherwise cut a long length short. The limit
  // of 32766 bytes is 16383 two-byte characters.
  if (name.size() * sizeof(wchar_t) > kLargest) return false;
  counted.Buffer = const_cast<PWSTR>(name.data());
  counted.Length = static_cast<USHORT>(name.size() * sizeof(wchar_t));
  counted.MaximumLength = counted.Length;
  return true;
}

// NTSTATUS is signed; unsigned, it compares directly with constants such as 0xC0000017.
std::uint32_t StatusOf(NTSTATUS status) { return static_cast<std::uint32_t>(status); }

}  // namespace

// Trailing dots and spaces go in any mix: "a. ." becomes "a", while ".." and an empty name both
// give an empty string. That is a result, not a failure; nullopt means the conversion itself
// failed.
std::optional<std::wstring> RelativeName(std::string_view narrow) {
  std::wstring wide;
  if (!narrow.empty()) {
    const int size = static_cast<int>(narrow.size());
    // With no output buffer this call only measures; the second one converts.
    const int length = MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    wide.resize(static_cast<std::size_t>(length));
    if (MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, wide.data(), length) != length) {
      return std::nullopt;
    }
  }
  while (!wide.empty() && (wide.back() == L'.' || wide.back() == L' ')) wide.pop_back();
  return wide;
}

std::uint32_t OpenRelative(HANDLE folder, std::wstring_view name, const RelativeOpen& how,
                           Win32Handle& opened) {
  const Entries& ntdll = Ntdll();
  if (!ntdll.complete()) return nt_status::kUnavailable;
  UNICODE_STRING counted;
  if (!CountedName(name, counted)) return nt_status::kNameNotFound;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &counted, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK io{};
  HANDLE handle = INVALID_HANDLE_VALUE;
  // Synchronous mode needs SYNCHRONIZE access, so both are added for every caller. It also makes
  // the handle keep a file position, which the temporary file's plain WriteFile and ReadFile calls
  // advance.
  const NTSTATUS status = ntdll.create_file(
      &handle, how.access | SYNCHRONIZE, &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
      how.share, how.disposition, how.options | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
  // On failure the caller's handle is left as it was.
  if (status == 0) opened = Win32Handle(handle);
  return StatusOf(status);
}

int ExhaustionErrorOf(std::uint32_t status) {
  switch (status) {
    case 0xC000011F:  // STATUS_TOO_MANY_OPENED_FILES
      return ERROR_TOO_MANY_OPEN_FILES;
    case 0xC000007F:  // STATUS_DISK_FULL
      return ERROR_DISK_FULL;
    case 0xC0000802:  // STATUS_DISK_QUOTA_EXCEEDED
      return kErrorDiskQuotaExceeded;
    case 0xC0000017:  // STATUS_NO_MEMORY
      return ERROR_NOT_ENOUGH_MEMORY;
    case 0xC000009A:  // STATUS_INSUFFICIENT_RESOURCES
      return ERROR_NO_SYSTEM_RESOURCES;
    default:
      // Zero means that the status is no sign of exhaustion.
      return 0;
  }
}

// The file's handle needs DELETE access, which CreateTemporaryFile asks for.
std::uint32_t RenameRelative(HANDLE file, HANDLE folder, std::wstring_view name, bool replace) {
  const Entries& ntdll = Ntdll();
  if (!ntdll.complete()) return nt_status::kUnavailable;
  // FILE_RENAME_INFO has FILE_RENAME_INFORMATION's layout: the flag, the
  // folder, the name's byte count, then the name itself, not terminated.
  const std::size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + name.size() * sizeof(wchar_t);
  // Whole 64-bit words keep the header aligned, and the size is rounded up: a 5-character name at
  // offset 20 needs 30 bytes and gets 4 words, 32 bytes. FileNameLength still says 10, so the
  // padding isn't taken for part of the name.
  std::vector<std::uint64_t> record((bytes + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
  auto* header = reinterpret_cast<FILE_RENAME_INFO*>(record.data());
  header->ReplaceIfExists = replace ? TRUE : FALSE;
  header->RootDirectory = folder;
  header->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::memcpy(reinterpret_cast<char*>(record.data()) + offsetof(FILE_RENAME_INFO, FileName),
              name.data(), name.size() * sizeof(wchar_t));
  IO_STATUS_BLOCK io{};
  return StatusOf(ntdll.set_information(file, &io, header,
                                        static_cast<ULONG>(record.size() * sizeof(std::uint64_t)),
                                        kFileRenameInformation));
}

std::optional<std::uint32_t> AttributesOf(HANDLE handle) {
  const Entries& ntdll = Ntdll();
  if (!ntdll.complete()) return std::nullopt;
  AttributeTagInformation information{};
  IO_STATUS_BLOCK io{};
  if (ntdll.query_information(handle, &io, &information, sizeof information,
                              kFileAttributeTagInformation) != 0) {
    return std::nullopt;
  }
  return information.attributes;
}

// CopyInto writes only when this is exactly 1, so an empty answer stops it just as a second link
// does.
std::optional<std::uint32_t> LinkCountOf(HANDLE handle) {
  const Entries& ntdll = Ntdll();
  if (!ntdll.complete()) return std::nullopt;
  StandardInformation information{};
  IO_STATUS_BLOCK io{};
  if (ntdll.query_information(handle, &io, &information, sizeof information,
                              kFileStandardInformation) != 0) {
    return std::nullopt;
  }
  return information.number_of_links;
}

}  // namespace addon::platform
