// The package is read through stdio: the unzip library reads its headers a
// few bytes at a time, and the stream's buffer keeps those reads off the
// system call path.
#include <sys/stat.h>

#include <cstdio>

#include "platform/file_system.h"
#include "platform/posix/posix_path.h"

namespace addon::platform {
namespace {

voidpf ZCALLBACK OpenPackage(voidpf, const void* filename, int mode) {
  // The reader only ever asks to read an existing file.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ ||
      filename == nullptr) {
    return nullptr;
  }
  const std::string path = ToPosixPath(static_cast<const char*>(filename));
  std::FILE* file = std::fopen(path.c_str(), "rbe");
  if (file == nullptr) return nullptr;
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

uLong ZCALLBACK ReadPackage(voidpf, voidpf stream, void* buffer, uLong size) {
  return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<std::FILE*>(stream)));
}

uLong ZCALLBACK WritePackage(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellPackage(voidpf, voidpf stream) {
  const off_t position = ftello(static_cast<std::FILE*>(stream));
  return position < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(position);
}

long ZCALLBACK SeekPackage(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  int whence;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      whence = SEEK_SET;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      whence = SEEK_CUR;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      whence = SEEK_END;
      break;
    default:
      return -1;
  }
  return fseeko(static_cast<std::FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}

int ZCALLBACK ClosePackage(voidpf, voidpf stream) {
  return std::fclose(static_cast<std::FILE*>(stream));
}

int ZCALLBACK PackageError(voidpf, voidpf stream) {
  return std::ferror(static_cast<std::FILE*>(stream));
}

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
