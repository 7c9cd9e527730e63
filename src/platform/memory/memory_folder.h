// An output folder held in memory: the platform's OutputFolder and
// TemporaryFile over a tree of nodes, for the writer's tests and the
// extraction fuzzer. It answers as a real folder does (a link, a read-only
// file or a folder at a file's name is refused; a link is never followed),
// and it can be set up to fail where a disk would: a folder that takes no new
// names, a disk that fills, a rename that is refused. A date-time is kept as
// SetTime is given it; what a system makes of one is its platform's own. It
// is not part of the module: the build links it into the C++ tests and the
// fuzzer only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"

namespace addon::platform::memory {

struct Node {
  enum class Kind { kFolder, kFile, kLink };
  Kind kind = Kind::kFolder;
  // A file: its bytes; read-only files are refused by Inspect. A folder:
  // read-only ones take no new names (no subfolder, no temporary file).
  std::string bytes;
  bool read_only = false;
  std::uint32_t attributes = 0644;             // handed on by ReplaceInto
  std::optional<std::uint32_t> dos_date_time;  // a file's, as SetTime last gave it
  FileIdentity identity;
  bool temporary = false;  // a TemporaryFile's, not yet put in place
  std::map<std::string, std::unique_ptr<Node>, std::less<>> children;  // a folder's
};

// The tree and what it is set up to do. Paths below are relative to the
// root, with "/" between names. The tree must outlive every folder and file
// opened from it.
class MemoryTree {
 public:
  MemoryTree();

  std::unique_ptr<OutputFolder> OpenRoot();

  // Fixtures; missing folders on the way are made.
  void AddFolder(std::string_view path, bool read_only = false);
  // A file gets an identity of its own unless one is given.
  void AddFile(std::string_view path, std::string bytes, bool read_only = false,
               std::optional<FileIdentity> identity = std::nullopt);
  void AddLink(std::string_view path);

  // What stands at `path`; null when nothing does.
  const Node* Find(std::string_view path) const;

  // One line per node, depth first in name order: "a/" for a folder,
  // "a/b = bytes" for a file (" (read-only)" after it when it is),
  // "a/l ->" for a link; a temporary file that is still there shows under
  // its own name. Files of more than 64 bytes show as "<N bytes>".
  std::string Listing() const;

  // Bytes that writes may still take before they fail; unbounded when empty.
  std::optional<std::size_t> free_space;
  // Called after every write that reaches a file, with the file's size so
  // far (under the tree's lock: it must not call back into the tree).
  std::function<void(std::size_t)> on_write;

  // Files that may be open (made and not yet placed or dropped) at once, as
  // a descriptor limit allows; a create past it fails. Unbounded when empty.
  std::optional<std::size_t> open_file_limit;
  std::size_t open_files = 0;  // internal: the files open now

  // Names that ReplaceInto can't put a file in place of (the file is dropped,
  // as after a failed rename).
  std::vector<std::string> refused_renames;

  // Names that reached the folder although they are no single path
  // component (empty, ".", "..", or holding "/", "\" or a zero byte); the
  // folder refuses them.
  std::vector<std::string> bad_names;

  // Internal to the folder and file implementations, which take the lock
  // for every call: an extraction's threads write files into one tree.
  Node& root() { return root_; }
  std::recursive_mutex& mutex() { return mutex_; }
  FileIdentity NextIdentity();
  bool IsSingleComponent(std::string_view name);

 private:
  Node& Make(std::string_view path, Node::Kind kind);

  std::recursive_mutex mutex_;
  Node root_;
  std::uint64_t next_index_ = 1;
  std::uint64_t next_temporary_ = 1;

  friend class MemoryOutputFolder;
};

}  // namespace addon::platform::memory
