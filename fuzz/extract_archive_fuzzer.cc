// Package extraction, in one of two modes (one fuzz target each).
//
// On disk (fuzz_extract_archive): the input is written as a package into a
// fresh folder and extracted beside it, into out/, which already holds links
// to a folder and a file outside it. Whatever the package holds, nothing may
// appear outside out/, nothing outside it may change (the package, the linked
// file's bytes and time), and out/ gets only folders and regular files.
//
// In memory (fuzz_extract_archive_memory, ADDON_FUZZ_IN_MEMORY): the package
// is read from disk as above, but the entries go into a folder held in
// memory, which holds links, a read-only file and a second name of the
// package; each input is extracted twice, once with room for everything and
// once onto a disk that fills part way. Every name that reaches the folder
// must be a single path component, what stood there must stay as it was, no
// temporary file may be left, and the package must not change. With no
// folders and links to make and remove, it runs about three times the
// extractions a second of the mode on disk.
//
// In both, failures of the extraction are expected results.
//
// Layout on disk, under a folder made once per process:
//   run/package.zip          the input
//   run/outside/victim.txt   what the links in out/ lead to
//   run/out/                 the target folder, holding before extraction:
//     link -> ../outside       a symbolic link to a folder
//     filelink -> ../outside/victim.txt
//     hardlink                 a second name of victim.txt
// Anything else under the process's folder is an escape; "run" is one level
// below it, so a name that climbs two levels shows too. In memory only
// run/package.zip is used.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "archive/extract_archive.h"
#ifdef ADDON_FUZZ_IN_MEMORY
#include "archive/unzipper.h"
#include "platform/memory/memory_folder.h"
#endif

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

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef ADDON_FUZZ_IN_MEMORY

// What stands in the folder in memory before each extraction: names that
// packages made to attack a writer aim at.
constexpr char kKeptText[] = "bytes the extraction must leave alone";
// Stands for the package's bytes under a second name: what counts is its identity.
constexpr char kSecondName[] = "a second name of the package";

void PlantFixtures(addon::platform::memory::MemoryTree& tree,
                   const addon::platform::FileIdentity& package) {
  tree.AddLink("link");
  tree.AddLink("folder/link");
  tree.AddFile("readonly", kKeptText, true);
  tree.AddFile("folder/readonly", kKeptText, true);
  tree.AddFile("package.zip", kSecondName, false, package);
}

// No temporary file left, and no link but the planted ones.
void CheckNode(const addon::platform::memory::Node& node, const std::string& path) {
  using Kind = addon::platform::memory::Node::Kind;
  if (node.temporary) Breach("a temporary file was left", path);
  if (node.kind == Kind::kLink && path != "link" && path != "folder/link") {
    Breach("a link was made", path);
  }
  for (const auto& [name, child] : node.children) {
    CheckNode(*child, path.empty() ? name : path + "/" + name);
  }
}

void CheckFixtures(const addon::platform::memory::MemoryTree& tree) {
  using Kind = addon::platform::memory::Node::Kind;
  for (const char* path : {"link", "folder/link"}) {
    const auto* node = tree.Find(path);
    if (node == nullptr || node->kind != Kind::kLink) Breach("a link changed", path);
  }
  for (const char* path : {"readonly", "folder/readonly"}) {
    const auto* node = tree.Find(path);
    if (node == nullptr || node->kind != Kind::kFile || node->bytes != kKeptText ||
        !node->read_only) {
      Breach("a read-only file changed", path);
    }
  }
  const auto* package = tree.Find("package.zip");
  if (package == nullptr || package->bytes != kSecondName) {
    Breach("the package was written over", "package.zip");
  }
}

void ExtractIntoMemory(const std::string& package_path, std::optional<std::size_t> free_space) {
  namespace memory = addon::platform::memory;
  memory::MemoryTree tree;
  tree.free_space = free_space;
  bool planted = false;  // once the package opened: its identity is known
  try {
    addon::Unzipper reader(package_path, kPassword);
    PlantFixtures(tree, reader.package_identity());
    planted = true;
    const std::unique_ptr<addon::platform::OutputFolder> root = tree.OpenRoot();
    addon::WriteAllEntries(reader, *root, addon::EntryNameMap{});
  } catch (const std::runtime_error&) {
    // A refused package or entry: an expected result.
  }
  for (const std::string& name : tree.bad_names) {
    Breach("a name that is no single component reached the folder", name);
  }
  CheckNode(tree.root(), "");
  if (planted) CheckFixtures(tree);
}

int ExtractInMemory(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder scratch;
  const fs::path package = scratch.path() / "package.zip";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream file(package, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) Breach("cannot write the package", package);
  }
  ExtractIntoMemory(package.string(), std::nullopt);
  // A disk that fills part way: room for half the input's bytes, which a
  // package of stored entries outgrows.
  ExtractIntoMemory(package.string(), size / 2);
  if (ReadFile(package) != bytes) Breach("the package was changed", package);
  return 0;
}

#else

constexpr char kVictimText[] = "bytes that only their owner may change\n";

void RemoveTree(const fs::path& path) {
  std::error_code error;
  fs::remove_all(path, error);
  if (error) Breach("cannot remove the run folder (" + error.message() + ")", path);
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

int ExtractOnDisk(const std::uint8_t* data, std::size_t size) {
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

#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
#ifdef ADDON_FUZZ_IN_MEMORY
  return ExtractInMemory(data, size);
#else
  return ExtractOnDisk(data, size);
#endif
}
