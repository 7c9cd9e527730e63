// The unzip library reads the package through the Win32 file API: opened for
// reading only, shared for reading with others, and only if it exists.
// CreateFileA refuses a folder without backup semantics, so a folder fails
// to open like a missing file.
#include <memory>

#include "platform/file_system.h"
#include "platform/win32/win32_handle.h"

namespace addon::platform {
namespace {

struct PackageFile {
  explicit PackageFile(HANDLE handle) : handle(handle) {}
  Win32Handle handle;
  DWORD error = 0;  // the last error that read, write, tell or seek recorded
};

PackageFile& FileOf(voidpf stream) { return *static_cast<PackageFile*>(stream); }

voidpf ZCALLBACK OpenPackage(voidpf, const void* filename, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ ||
      filename == nullptr) {
    return nullptr;
  }
  HANDLE handle = CreateFileA(static_cast<const char*>(filename), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<PackageFile>(handle).release();  // owned by the library until close
}

uLong ZCALLBACK ReadPackage(voidpf, voidpf stream, void* buffer, uLong size) {
  PackageFile& file = FileOf(stream);
  DWORD read = 0;
  if (!ReadFile(file.handle.get(), buffer, size, &read, nullptr)) {
    // The end of the file is no error: ReadFile then succeeds with fewer bytes.
    file.error = GetLastError();
    return 0;
  }
  return read;
}

uLong ZCALLBACK WritePackage(voidpf, voidpf stream, const void* buffer, uLong size) {
  PackageFile& file = FileOf(stream);
  DWORD written = 0;
  if (!WriteFile(file.handle.get(), buffer, size, &written, nullptr)) {
    file.error = GetLastError();
    return 0;
  }
  return written;
}

// SetFilePointer reports a failure as INVALID_SET_FILE_POINTER together with
// a last error; that low word alone is also a valid position.
bool MoveFilePointer(PackageFile& file, std::int64_t distance, DWORD method, ZPOS64_T* position) {
  LONG high = static_cast<LONG>(distance >> 32);
  SetLastError(NO_ERROR);
  const DWORD low =
      SetFilePointer(file.handle.get(), static_cast<LONG>(distance & 0xFFFFFFFF), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
    file.error = GetLastError();
    return false;
  }
  if (position != nullptr) {
    *position = (static_cast<ZPOS64_T>(static_cast<DWORD>(high)) << 32) | low;
  }
  return true;
}

ZPOS64_T ZCALLBACK TellPackage(voidpf, voidpf stream) {
  ZPOS64_T position = 0;
  if (!MoveFilePointer(FileOf(stream), 0, FILE_CURRENT, &position)) {
    return static_cast<ZPOS64_T>(-1);
  }
  return position;
}

long ZCALLBACK SeekPackage(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  DWORD method;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      method = FILE_BEGIN;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      method = FILE_CURRENT;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      method = FILE_END;
      break;
    default:
      return -1;
  }
  return MoveFilePointer(FileOf(stream), static_cast<std::int64_t>(offset), method, nullptr) ? 0
                                                                                             : -1;
}

int ZCALLBACK ClosePackage(voidpf, voidpf stream) {
  std::unique_ptr<PackageFile> owned(&FileOf(stream));  // handed back by the library
  return 0;
}

int ZCALLBACK PackageError(voidpf, voidpf stream) { return static_cast<int>(FileOf(stream).error); }

}  // namespace

void FillPackageFileFunctions(zlib_filefunc64_def& functions) {
  functions.zopen64_file = OpenPackage;
  functions.zread_file = ReadPackage;
  functions.zwrite_file = WritePackage;
  functions.ztell64_file = TellPackage;
  functions.zseek64_file = SeekPackage;
  functions.zclose_file = ClosePackage;
  functions.zerror_file = PackageError;
  functions.opaque = nullptr;
}

}  // namespace addon::platform
