// Package extraction: the input is written as a package into a fresh folder
// and extracted beside it, into out/. Whatever the package holds, nothing may
// appear outside out/, the package itself stays as it was, and out/ holds only
// folders and regular files. Failures of the extraction are expected results.
//
// Layout, under a folder made once per process:
//   run/package.zip   the input
//   run/out/          the target folder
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

void CheckTree(const fs::path& scratch, const fs::path& run, const fs::path& package,
               const fs::path& out) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(scratch, error);
       it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (error) Breach("cannot walk the scratch folder (" + error.message() + ")", scratch);
    const fs::path& path = it->path();
    if (path == run || path == package || path == out) continue;
    const fs::path relative = path.lexically_relative(out);
    if (relative.empty() || *relative.begin() == "..") Breach("created outside the target", path);
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) Breach("vanished during the walk", path);
    if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
      Breach("not a regular file or folder", path);
    }
  }
  if (error) Breach("cannot walk the scratch folder (" + error.message() + ")", scratch);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder scratch;
  const fs::path run = scratch.path() / "run";
  const fs::path package = run / "package.zip";
  const fs::path out = run / "out";
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  fs::create_directory(run);
  {
    std::ofstream file(package, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) Breach("cannot write the package", package);
  }

  std::string archive_path = package.string();
  std::string target_folder = out.string();
  try {
    addon::ExtractArchive(archive_path, target_folder, kPassword);
  } catch (const std::runtime_error&) {
    // A refused package or entry: an expected result.
  }

  CheckTree(scratch.path(), run, package, out);
  if (ReadFile(package) != bytes) Breach("the package was changed", package);
  RemoveTree(run);
  return 0;
}
