// The package is read through two windows of its bytes. The unzip library
// reads its headers a few bytes at a time and moves back and forth between
// the central directory and the entries' data; one window stays on each, so
// most reads are copies and few reach the system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/file_system.h"
#include "platform/posix/posix_path.h"

namespace addon::platform {
namespace {

class PackageFile {
 public:
  static std::unique_ptr<PackageFile> Open(const std::string& path) {
    const int fd = ::open(ToPosixPath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto file = std::unique_ptr<PackageFile>(new PackageFile(fd));
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
    file->size_ = static_cast<std::uint64_t>(status.st_size);
    return file;
  }

  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;
  ~PackageFile() { ::close(fd_); }

  std::size_t Read(unsigned char* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
      Window* window = WindowAt(position_);
      if (window == nullptr) window = Refill(position_);
      if (window == nullptr) break;  // end of file, or an error recorded for PackageError
      const std::size_t offset = static_cast<std::size_t>(position_ - window->start);
      const std::size_t count = std::min(size - done, window->length - offset);
      std::memcpy(out + done, window->bytes.get() + offset, count);
      done += count;
      position_ += count;
    }
    return done;
  }

  bool Seek(std::uint64_t base, std::int64_t offset) {
    const std::int64_t target = static_cast<std::int64_t>(base) + offset;
    if (target < 0) return false;
    position_ = static_cast<std::uint64_t>(target);
    return true;
  }

  std::uint64_t position() const { return position_; }
  std::uint64_t size() const { return size_; }
  int error() const { return error_; }

 private:
  static constexpr std::size_t kWindowSize = 128 * 1024;

  struct Window {
    std::unique_ptr<unsigned char[]> bytes;
    std::uint64_t start = 0;
    std::size_t length = 0;
    std::uint64_t last_use = 0;
  };

  explicit PackageFile(int fd) : fd_(fd) {}

  Window* WindowAt(std::uint64_t position) {
    for (Window& window : windows_) {
      if (window.length > 0 && position >= window.start &&
          position - window.start < window.length) {
        window.last_use = ++clock_;
        return &window;
      }
    }
    return nullptr;
  }

  Window* Refill(std::uint64_t position) {
    if (position >= size_) return nullptr;
    Window& window =
        *std::min_element(windows_.begin(), windows_.end(),
                          [](const Window& a, const Window& b) { return a.last_use < b.last_use; });
    if (!window.bytes) window.bytes = std::make_unique<unsigned char[]>(kWindowSize);
    window.length = 0;
    ssize_t got;
    do {
      got = pread(fd_, window.bytes.get(), kWindowSize, static_cast<off_t>(position));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) {
      if (got < 0) error_ = errno;
      return nullptr;
    }
    window.start = position;
    window.length = static_cast<std::size_t>(got);
    window.last_use = ++clock_;
    return &window;
  }

  int fd_;
  std::uint64_t size_ = 0;
  std::uint64_t position_ = 0;
  std::uint64_t clock_ = 0;
  int error_ = 0;
  std::array<Window, 2> windows_;
};

PackageFile& FileOf(voidpf stream) { return *static_cast<PackageFile*>(stream); }

voidpf ZCALLBACK OpenPackage(voidpf, const void* filename, int mode) {
  // The reader only ever asks to read an existing file.
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ ||
      filename == nullptr) {
    return nullptr;
  }
  return PackageFile::Open(static_cast<const char*>(filename)).release();  // owned by the library
}

uLong ZCALLBACK ReadPackage(voidpf, voidpf stream, void* buffer, uLong size) {
  return static_cast<uLong>(FileOf(stream).Read(static_cast<unsigned char*>(buffer), size));
}

uLong ZCALLBACK WritePackage(voidpf, voidpf, const void*, uLong) { return 0; }

ZPOS64_T ZCALLBACK TellPackage(voidpf, voidpf stream) { return FileOf(stream).position(); }

long ZCALLBACK SeekPackage(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  PackageFile& file = FileOf(stream);
  std::uint64_t base;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = file.position();
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = file.size();
      break;
    default:
      return -1;
  }
  return file.Seek(base, static_cast<std::int64_t>(offset)) ? 0 : -1;
}

int ZCALLBACK ClosePackage(voidpf, voidpf stream) {
  std::unique_ptr<PackageFile> owned(&FileOf(stream));  // handed back by the library
  return 0;
}

int ZCALLBACK PackageError(voidpf, voidpf stream) { return FileOf(stream).error(); }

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
