// Package extraction: the input is written as a package into a fresh folder
// and extracted beside it, into out/, which already holds links to a folder
// and a file outside it. Whatever the package holds, nothing may appear
// outside out/, nothing outside it may change (the package, the linked file's
// bytes and time), and out/ gets only folders and regular files. Failures of
// the extraction are expected results.
//
// Layout, under a folder made once per process:
//   run/package.zip          the input
//   run/outside/victim.txt   what the links in out/ lead to
//   run/out/                 the target folder, holding before extraction:
//     link -> ../outside       a symbolic link to a folder
//     filelink -> ../outside/victim.txt
//     hardlink                 a second name of victim.txt
// Anything else under the process's folder is an escape; "run" is one level
// below it, so a name that climbs two levels shows too.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

#include "archive/extract_archive.h"

namespace fs = std::filesystem;

namespace {

// The password the seed packages are encrypted with.
constexpr char kPassword[] = "fuzz-password";
constexpr char kVictimText[] = "bytes that only their owner may change\n";

[[noreturn]] void Breach(const std::string& what, const fs::path& path) {
  std::fprintf(stderr, "extraction: %s: %s\n", what.c_str(), path.c_str());
  std::abort();
}

// The process's own folder, removed when the process ends.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "addon-fuzz-extract-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) Breach("cannot make a scratch folder", pattern);
    path_ = pattern;
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

void RemoveTree(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) Breach("cannot remove the run folder (" + error.message() + ")", path);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Layout {
  fs::path run, package, outside, victim, out, link, file_link, hard_link;

  explicit Layout(const fs::path& scratch)
      : run(scratch / "run"),
        package(run / "package.zip"),
        outside(run / "outside"),
        victim(outside / "victim.txt"),
        out(run / "out"),
        link(out / "link"),
        file_link(out / "filelink"),
        hard_link(out / "hardlink") {}

  bool IsOwnEntry(const fs::path& path) const {
    return path == run || path == package || path == outside || path == victim || path == out ||
           path == link || path == file_link;
  }
};

struct stat StatOf(const fs::path& path) {
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) Breach("vanished", path);
  return info;
}

void MakeLayout(const Layout& layout, const std::string& package_bytes) {
  fs::create_directories(layout.outside);
  fs::create_directory(layout.out);
  std::ofstream(layout.victim, std::ios::binary) << kVictimText;
  {
    std::ofstream file(layout.package, std::ios::binary | std::ios::trunc);
    file.write(package_bytes.data(), static_cast<std::streamsize>(package_bytes.size()));
    if (!file.flush()) Breach("cannot write the package", layout.package);
  }
  fs::create_directory_symlink("../outside", layout.link);
  fs::create_symlink("../outside/victim.txt", layout.file_link);
  fs::create_hard_link(layout.victim, layout.hard_link);
}

void CheckTree(const fs::path& scratch, const Layout& layout) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(scratch, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) Breach("cannot walk the scratch folder (" + error.message() + ")", scratch);
    const fs::path& path = it->path();
    if (layout.IsOwnEntry(path)) continue;
    const fs::path relative = path.lexically_relative(layout.out);
    if (relative.empty() || *relative.begin() == "..") Breach("created outside the target", path);
    const struct stat info = StatOf(path);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      Breach("not a regular file or folder", path);
    }
  }
  if (error) Breach("cannot walk the scratch folder (" + error.message() + ")", scratch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder scratch;
  const Layout layout(scratch.path());
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  MakeLayout(layout, bytes);
  const struct stat victim_before = StatOf(layout.victim);

  std::string archive_path = layout.package.string();
  std::string target_folder = layout.out.string();
  try {
    addon::ExtractArchive(archive_path, target_folder, kPassword);
  } catch (const std::runtime_error&) {
    // A refused package or entry: an expected result.
  }

  CheckTree(scratch.path(), layout);
  if (ReadFile(layout.package) != bytes) Breach("the package was changed", layout.package);
  const struct stat victim_after = StatOf(layout.victim);
  if (!S_ISREG(victim_after.st_mode) || ReadFile(layout.victim) != kVictimText) {
    Breach("the file behind the links was changed", layout.victim);
  }
  if (victim_after.st_mtim.tv_sec != victim_before.st_mtim.tv_sec ||
      victim_after.st_mtim.tv_nsec != victim_before.st_mtim.tv_nsec ||
      victim_after.st_mode != victim_before.st_mode) {
    Breach("the file behind the links got another time or mode", layout.victim);
  }
  RemoveTree(layout.run);
  return 0;
}
