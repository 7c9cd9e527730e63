// The package file as the unzip library reads it: through two windows of its
// bytes, and through the library's table of file functions. The library reads
// its headers a few bytes at a time and moves back and forth between the
// central directory and the entries' data; one window stays on each, so most
// reads are copies and few reach the system. The central directory can be
// held whole instead, read once: the library walks it to list the entries
// and again to reach each one, and the reader reads its records beside it.
// A read as large as a window goes straight to the system, into the
// caller's buffer, after the bytes that a window already holds.
#pragma once

#include <ioapi.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/file_system.h"

namespace addon {

// Reads of the package by position: up to `size` bytes at `offset`, fewer
// at the end of the file or after a read error.
class PackageReads {
 public:
  virtual std::size_t ReadAt(std::uint64_t offset, unsigned char* out, std::size_t size) = 0;

 protected:
  ~PackageReads() = default;
};

class PackageFile final : public PackageReads {
 public:
  static constexpr std::size_t kWindowSize = 128 * 1024;

  explicit PackageFile(std::unique_ptr<platform::ReadOnlyFile> file) : file_(std::move(file)) {}
  PackageFile(const PackageFile&) = delete;
  PackageFile& operator=(const PackageFile&) = delete;

  std::uint64_t size() const { return file_->size(); }

  // Copies up to `size` bytes at `offset`: fewer at the end of the file or
  // after a read error, which `failed` then reports.
  std::size_t ReadAt(std::uint64_t offset, unsigned char* out, std::size_t size) override;
  bool failed() const { return failed_; }

  // Reads straight from the file, bypassing the windows and the held bytes,
  // that any number of threads may make at once (the system's positioned
  // reads on the one handle that was opened and checked).
  PackageReads& shared_reads() { return shared_reads_; }

  // Reads `size` bytes at `offset` once and serves every later read inside
  // them from memory. False, and nothing held, when they can't all be read
  // or had; the windows serve them then.
  bool Hold(std::uint64_t offset, std::size_t size);

  // `size` held bytes at `offset`, in place; null unless all are held.
  const unsigned char* HeldAt(std::uint64_t offset, std::size_t size) const;

  // The unzip library's file functions over this file, which stays owned
  // here: the library's open hands it back, its close leaves it open. The
  // library's own read position is kept apart from ReadAt's callers.
  void FillFileFunctions(zlib_filefunc64_def& functions);

 private:
  friend struct LibraryFileCalls;

  struct Window {
    std::unique_ptr<unsigned char[]> bytes;
    std::uint64_t start = 0;
    std::size_t length = 0;
    std::uint64_t last_use = 0;
  };

  Window* WindowAt(std::uint64_t position);
  Window* Refill(std::uint64_t position);
  std::size_t ReadThrough(std::uint64_t offset, unsigned char* out, std::size_t size);

  class SharedReads final : public PackageReads {
   public:
    explicit SharedReads(platform::ReadOnlyFile& file) : file_(file) {}
    std::size_t ReadAt(std::uint64_t offset, unsigned char* out, std::size_t size) override;

   private:
    platform::ReadOnlyFile& file_;
  };

  std::unique_ptr<platform::ReadOnlyFile> file_;
  SharedReads shared_reads_{*file_};
  std::unique_ptr<unsigned char[]> held_;
  std::uint64_t held_start_ = 0;
  std::size_t held_size_ = 0;
  std::array<Window, 2> windows_;
  std::uint64_t clock_ = 0;
  bool failed_ = false;
  std::uint64_t library_position_ = 0;
};

}  // namespace addon
