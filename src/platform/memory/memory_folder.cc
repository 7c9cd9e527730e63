#include "platform/memory/memory_folder.h"

#include <algorithm>
#include <utility>

namespace addon::platform::memory {
namespace {

// Told apart from every identity a real file system gives.
constexpr std::uint64_t kMemoryDevice = ~std::uint64_t{0};

std::vector<std::string_view> SplitPath(std::string_view path) {
  std::vector<std::string_view> names;
  while (!path.empty()) {
    const std::size_t slash = path.find('/');
    names.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return names;
}

Node* Child(Node& folder, std::string_view name) {
  const auto found = folder.children.find(name);
  return found == folder.children.end() ? nullptr : found->second.get();
}

class MemoryTemporaryFile final : public TemporaryFile {
 public:
  // `named`: made under its own name (CreateNamedFile), in place already.
  MemoryTemporaryFile(MemoryTree& tree, Node& folder, std::string name, Node& node,
                      bool named = false)
      : tree_(tree), folder_(folder), name_(std::move(name)), node_(node), named_(named) {
    ++tree_.open_files;
  }
  ~MemoryTemporaryFile() override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    if (placed_) return;
    --tree_.open_files;
    // A dropped file gives its room back, as on a disk.
    if (tree_.free_space) *tree_.free_space += node_.bytes.size();
    // A named file goes only while its name still holds it.
    if (named_ && Child(folder_, name_) != &node_) return;
    folder_.children.erase(name_);
  }

  void SetTime(std::uint32_t dos_date_time) override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    node_.dos_date_time = dos_date_time;
  }

  // Like the systems' own: a name that anything stands at is left to a look
  // and ReplaceInto, however it would be refused then.
  Placement PlaceAsNew(std::string_view name) override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    if (!Drain() || !tree_.IsSingleComponent(name)) return Placement::kFailed;
    if (named_) {
      placed_ = true;
      --tree_.open_files;
      return Placement::kPlaced;
    }
    if (Child(folder_, name) != nullptr) return Placement::kNameInUse;
    const std::vector<std::string>& refused = tree_.refused_renames;
    if (std::find(refused.begin(), refused.end(), name) != refused.end()) return Placement::kFailed;
    Place(name);
    return Placement::kPlaced;
  }

  std::optional<FileIdentity> Identity() override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    return node_.identity;
  }

  bool ReplaceInto(std::string_view name, const ExistingFile& existing) override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    if (named_ || !Drain() || !tree_.IsSingleComponent(name)) return false;
    const std::vector<std::string>& refused = tree_.refused_renames;
    if (std::find(refused.begin(), refused.end(), name) != refused.end()) return false;
    const Node* standing = Child(folder_, name);
    // A rename puts a file in place of a file, a link or a special file,
    // never of a folder.
    if (standing != nullptr && standing->kind == Node::Kind::kFolder) return false;
    if (existing.kind == ExistingFile::Kind::kRegularFile) node_.attributes = existing.attributes;
    Place(name);
    return true;
  }

 private:
  // Moves the file from its temporary name to `name`, over what stands there.
  void Place(std::string_view name) {
    --tree_.open_files;
    const auto own = folder_.children.find(name_);
    std::unique_ptr<Node> node = std::move(own->second);
    folder_.children.erase(own);
    node->temporary = false;
    folder_.children[std::string(name)] = std::move(node);
    placed_ = true;
  }

  bool WriteOut(const char* data, std::size_t size) override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    if (tree_.free_space) {
      if (size > *tree_.free_space) {
        node_.bytes.append(data, *tree_.free_space);
        *tree_.free_space = 0;
        return false;
      }
      *tree_.free_space -= size;
    }
    node_.bytes.append(data, size);
    if (tree_.on_write) tree_.on_write(node_.bytes.size());
    return true;
  }

  MemoryTree& tree_;
  Node& folder_;
  std::string name_;
  Node& node_;
  const bool named_;
  bool placed_ = false;
};

}  // namespace

class MemoryOutputFolder final : public OutputFolder {
 public:
  MemoryOutputFolder(MemoryTree& tree, Node& node) : tree_(tree), node_(node) {}

  std::unique_ptr<OutputFolder> OpenSubfolder(std::string_view name) override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    if (!tree_.IsSingleComponent(name)) return nullptr;
    Node* child = Child(node_, name);
    if (child == nullptr) {
      if (node_.read_only) return nullptr;
      auto made = std::make_unique<Node>();
      made->identity = tree_.NextIdentity();
      child = made.get();
      node_.children[std::string(name)] = std::move(made);
    }
    if (child->kind != Node::Kind::kFolder) return nullptr;
    return std::make_unique<MemoryOutputFolder>(tree_, *child);
  }

  std::unique_ptr<OutputFolder> OpenExistingSubfolder(std::string_view name) override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    if (!tree_.IsSingleComponent(name)) return nullptr;
    Node* child = Child(node_, name);
    if (child == nullptr || child->kind != Node::Kind::kFolder) return nullptr;
    return std::make_unique<MemoryOutputFolder>(tree_, *child);
  }

  ExistingFile Inspect(std::string_view name) override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    ExistingFile existing;
    existing.kind = ExistingFile::Kind::kRefused;
    if (!tree_.IsSingleComponent(name)) return existing;
    const Node* child = Child(node_, name);
    if (child == nullptr) {
      existing.kind = ExistingFile::Kind::kMissing;
    } else if (child->kind == Node::Kind::kFile && !child->read_only) {
      existing.kind = ExistingFile::Kind::kRegularFile;
      existing.identity = child->identity;
      existing.attributes = child->attributes;
    }
    return existing;
  }

  std::unique_ptr<TemporaryFile> CreateTemporaryFile() override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    if (node_.read_only || OutOfFiles()) return nullptr;
    // A name of its own, as an exclusive create gives it: never one that is taken.
    std::string name;
    do {
      name = ".~tmp" + std::to_string(tree_.next_temporary_++);
    } while (Child(node_, name) != nullptr);
    auto made = std::make_unique<Node>();
    made->kind = Node::Kind::kFile;
    made->identity = tree_.NextIdentity();
    made->temporary = true;
    Node& node = *made;
    node_.children[name] = std::move(made);
    return std::make_unique<MemoryTemporaryFile>(tree_, node_, std::move(name), node);
  }

  bool RemoveEmptySubfolder(std::string_view name) override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    const auto found = node_.children.find(name);
    if (found == node_.children.end() || found->second->kind != Node::Kind::kFolder ||
        !found->second->children.empty()) {
      return false;
    }
    node_.children.erase(found);
    return true;
  }
  bool MakeNewSubfolder(std::string_view name) override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    if (!tree_.IsSingleComponent(name) || node_.read_only || Child(node_, name) != nullptr) {
      return false;
    }
    auto made = std::make_unique<Node>();
    made->identity = tree_.NextIdentity();
    node_.children[std::string(name)] = std::move(made);
    return true;
  }

  bool RemoveFileIf(std::string_view name, const FileIdentity& identity) override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    const auto found = node_.children.find(name);
    if (found == node_.children.end() || found->second->kind != Node::Kind::kFile ||
        !(found->second->identity == identity)) {
      return false;
    }
    if (tree_.free_space) *tree_.free_space += found->second->bytes.size();
    node_.children.erase(found);
    return true;
  }

  NamedFile CreateNamedFile(std::string_view name) override {
    const std::lock_guard<std::recursive_mutex> lock(tree_.mutex());
    NamedFile made;
    if (!tree_.IsSingleComponent(name) || node_.read_only || OutOfFiles()) {
      made.outcome = NamedFile::Outcome::kFailed;
      return made;
    }
    if (Child(node_, name) != nullptr) {
      made.outcome = NamedFile::Outcome::kNameInUse;
      return made;
    }
    auto node = std::make_unique<Node>();
    node->kind = Node::Kind::kFile;
    node->identity = tree_.NextIdentity();
    Node& file = *node;
    node_.children[std::string(name)] = std::move(node);
    made.outcome = NamedFile::Outcome::kMade;
    made.file = std::make_unique<MemoryTemporaryFile>(tree_, node_, std::string(name), file,
                                                      /*named=*/true);
    return made;
  }

 private:
  bool OutOfFiles() const {
    return tree_.open_file_limit && tree_.open_files >= *tree_.open_file_limit;
  }

  MemoryTree& tree_;
  Node& node_;
};

MemoryTree::MemoryTree() { root_.identity = NextIdentity(); }

std::unique_ptr<OutputFolder> MemoryTree::OpenRoot() {
  return std::make_unique<MemoryOutputFolder>(*this, root_);
}

FileIdentity MemoryTree::NextIdentity() { return {kMemoryDevice, next_index_++}; }

bool MemoryTree::IsSingleComponent(std::string_view name) {
  const bool single = !name.empty() && name != "." && name != ".." &&
                      name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
  if (!single) bad_names.emplace_back(name);
  return single;
}

Node& MemoryTree::Make(std::string_view path, Node::Kind kind) {
  const std::vector<std::string_view> names = SplitPath(path);
  Node* folder = &root_;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    Node* child = Child(*folder, names[i]);
    if (child == nullptr) {
      auto made = std::make_unique<Node>();
      made->identity = NextIdentity();
      child = made.get();
      folder->children[std::string(names[i])] = std::move(made);
    }
    folder = child;
  }
  auto made = std::make_unique<Node>();
  made->kind = kind;
  made->identity = NextIdentity();
  Node& node = *made;
  folder->children[std::string(names.back())] = std::move(made);
  return node;
}

void MemoryTree::AddFolder(std::string_view path, bool read_only) {
  Make(path, Node::Kind::kFolder).read_only = read_only;
}

void MemoryTree::AddFile(std::string_view path, std::string bytes, bool read_only,
                         std::optional<FileIdentity> identity) {
  Node& node = Make(path, Node::Kind::kFile);
  node.bytes = std::move(bytes);
  node.read_only = read_only;
  if (identity) node.identity = *identity;
}

void MemoryTree::AddLink(std::string_view path) { Make(path, Node::Kind::kLink); }

const Node* MemoryTree::Find(std::string_view path) const {
  const Node* node = &root_;
  for (std::string_view name : SplitPath(path)) {
    const auto found = node->children.find(name);
    if (found == node->children.end()) return nullptr;
    node = found->second.get();
  }
  return node;
}

namespace {

void List(const Node& folder, const std::string& prefix, std::string& out) {
  for (const auto& [name, node] : folder.children) {
    const std::string path = prefix + name;
    switch (node->kind) {
      case Node::Kind::kFolder:
        out += path + "/\n";
        List(*node, path + "/", out);
        break;
      case Node::Kind::kFile:
        out += path + " = " +
               (node->bytes.size() > 64 ? "<" + std::to_string(node->bytes.size()) + " bytes>"
                                        : node->bytes) +
               (node->read_only ? " (read-only)" : "") + "\n";
        break;
      case Node::Kind::kLink:
        out += path + " ->\n";
        break;
    }
  }
}

}  // namespace

std::string MemoryTree::Listing() const {
  std::string out;
  List(root_, "", out);
  return out;
}

}  // namespace addon::platform::memory
