#include "archive/package_file.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace addon {

PackageFile::Window* PackageFile::WindowAt(std::uint64_t position) {
  for (Window& window : windows_) {
    if (window.length > 0 && position >= window.start && position - window.start < window.length) {
      window.last_use = ++clock_;
      return &window;
    }
  }
  return nullptr;
}

// The window used least recently is read again at `position`. One that
// would run past the end of the file starts earlier, so that it ends there:
// the unzip library looks for the directory's end records backwards from the
// end of the file, a little at a time, and one window then serves the whole
// search.
PackageFile::Window* PackageFile::Refill(std::uint64_t position) {
  const std::uint64_t file_size = file_->size();
  if (position >= file_size) return nullptr;
  std::uint64_t start = position;
  if (file_size - position < kWindowSize)
    start = file_size > kWindowSize ? file_size - kWindowSize : 0;
  Window& window =
      *std::min_element(windows_.begin(), windows_.end(),
                        [](const Window& a, const Window& b) { return a.last_use < b.last_use; });
  if (!window.bytes) window.bytes = std::make_unique<unsigned char[]>(kWindowSize);
  window.length = 0;
  const std::int64_t got = file_->ReadAt(start, window.bytes.get(), kWindowSize);
  // A file that has shrunk since it was opened may end before `position`.
  if (got <= 0 || static_cast<std::uint64_t>(got) <= position - start) {
    if (got < 0) failed_ = true;
    return nullptr;
  }
  window.start = start;
  window.length = static_cast<std::size_t>(got);
  window.last_use = ++clock_;
  return &window;
}

// Straight from the file into `out`, for reads as large as a window.
std::size_t PackageFile::ReadThrough(std::uint64_t offset, unsigned char* out, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t got = file_->ReadAt(offset + done, out + done, size - done);
    if (got <= 0) {
      if (got < 0) failed_ = true;
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::size_t PackageFile::SharedReads::ReadAt(std::uint64_t offset, unsigned char* out,
                                             std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const std::int64_t got = file_.ReadAt(offset + done, out + done, size - done);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool PackageFile::Hold(std::uint64_t offset, std::size_t size) {
  if (offset > file_->size() || size > file_->size() - offset) return false;
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size == 0 ? 1 : size]);
  if (!bytes || ReadThrough(offset, bytes.get(), size) != size) return false;
  held_ = std::move(bytes);
  held_start_ = offset;
  held_size_ = size;
  return true;
}

const unsigned char* PackageFile::HeldAt(std::uint64_t offset, std::size_t size) const {
  if (!held_ || offset < held_start_ || offset - held_start_ > held_size_ ||
      size > held_size_ - (offset - held_start_)) {
    return nullptr;
  }
  return held_.get() + (offset - held_start_);
}

std::size_t PackageFile::ReadAt(std::uint64_t offset, unsigned char* out, std::size_t size) {
  // Nothing to read: `out` may then be null (an empty vector's data), which
  // memcpy must not be given even for no bytes.
  if (size == 0) return 0;
  if (const unsigned char* held = HeldAt(offset, size)) {
    std::memcpy(out, held, size);
    return size;
  }
  std::size_t done = 0;
  while (done < size) {
    const std::uint64_t position = offset + done;
    Window* window = WindowAt(position);
    // What is left, if a window's worth or more, goes straight into `out`
    // (most often an entry's data, after a window that held its header).
    if (window == nullptr && size - done >= kWindowSize) {
      return done + ReadThrough(position, out + done, size - done);
    }
    if (window == nullptr) window = Refill(position);
    if (window == nullptr) break;  // the end of the file, or a read error
    const std::size_t from = static_cast<std::size_t>(position - window->start);
    const std::size_t count = std::min(size - done, window->length - from);
    std::memcpy(out + done, window->bytes.get() + from, count);
    done += count;
  }
  return done;
}

// The unzip library's calls, on the file handed to it as its stream.
struct LibraryFileCalls {
  static PackageFile& FileOf(voidpf stream) { return *static_cast<PackageFile*>(stream); }

  static voidpf ZCALLBACK Open(voidpf opaque, const void*, int mode) {
    // The reader only ever asks to read the file that it opened itself.
    if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
    return opaque;
  }

  static uLong ZCALLBACK Read(voidpf, voidpf stream, void* buffer, uLong size) {
    PackageFile& file = FileOf(stream);
    const std::size_t got =
        file.ReadAt(file.library_position_, static_cast<unsigned char*>(buffer), size);
    file.library_position_ += got;
    return static_cast<uLong>(got);
  }

  static uLong ZCALLBACK Write(voidpf, voidpf, const void*, uLong) { return 0; }

  static ZPOS64_T ZCALLBACK Tell(voidpf, voidpf stream) { return FileOf(stream).library_position_; }

  static long ZCALLBACK Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    PackageFile& file = FileOf(stream);
    std::uint64_t base;
    switch (origin) {
      case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
      case ZLIB_FILEFUNC_SEEK_CUR:
        base = file.library_position_;
        break;
      case ZLIB_FILEFUNC_SEEK_END:
        base = file.size();
        break;
      default:
        return -1;
    }
    const std::int64_t target = static_cast<std::int64_t>(base) + static_cast<std::int64_t>(offset);
    if (target < 0) return -1;
    file.library_position_ = static_cast<std::uint64_t>(target);
    return 0;
  }

  // The file stays open: the reader owns it.
  static int ZCALLBACK Close(voidpf, voidpf) { return 0; }

  static int ZCALLBACK Error(voidpf, voidpf stream) { return FileOf(stream).failed_ ? 1 : 0; }
};

void PackageFile::FillFileFunctions(zlib_filefunc64_def& functions) {
  functions.zopen64_file = LibraryFileCalls::Open;
  functions.zread_file = LibraryFileCalls::Read;
  functions.zwrite_file = LibraryFileCalls::Write;
  functions.ztell64_file = LibraryFileCalls::Tell;
  functions.zseek64_file = LibraryFileCalls::Seek;
  functions.zclose_file = LibraryFileCalls::Close;
  functions.zerror_file = LibraryFileCalls::Error;
  functions.opaque = this;
}

}  // namespace addon
