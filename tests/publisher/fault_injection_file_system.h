#pragma once

// An in-memory FontFileSystem that knows what a crash would keep. File data
// becomes durable when the file is synced, a directory's entries when the
// directory is synced; everything else is lost in a crash. It can fail the n-th
// write, sync or rename, and record the durable state as it stood just before
// its n-th operation, which is what a crash at that point would leave.

#include <cerrno>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/preview_file_error.h"
#include "publisher/font_file_system.h"

namespace fault_injection {

struct Node {
  enum class Type { file, directory, link, special };  // special: a FIFO, a device or a socket
  Type type = Type::file;
  Bytes data, durableData;  // files
  std::map<std::string, std::shared_ptr<Node>> entries, durableEntries;  // directories
};
using NodePtr = std::shared_ptr<Node>;

inline NodePtr makeNode(Node::Type type) {
  auto node = std::make_shared<Node>();
  node->type = type;
  return node;
}

// The tree that a crash would leave: durable entries and durable data only.
inline NodePtr durableCopy(const NodePtr& node, std::map<const Node*, NodePtr>& copies) {
  if (auto found = copies.find(node.get()); found != copies.end()) return found->second;
  auto copy = makeNode(node->type);
  copies[node.get()] = copy;
  copy->data = copy->durableData = node->durableData;
  for (const auto& [name, child] : node->durableEntries) copy->entries[name] = durableCopy(child, copies);
  copy->durableEntries = copy->entries;
  return copy;
}
inline NodePtr durableCopy(const NodePtr& node) {
  std::map<const Node*, NodePtr> copies;
  return durableCopy(node, copies);
}

enum class Operation { write, sync, rename };

struct Failure {
  Operation operation;
  bool inFontsDirectory = false;       // the operation's directory, or its file's, is "fonts"
  bool onDirectory = false;            // a sync of a directory
  bool afterFirstCreate = false;       // some file had been created before
  bool afterManifestRename = false;    // current.json had been replaced before
};

class FileSystem final : public FontFileSystem {
 public:
  FileSystem() : root_(makeNode(Node::Type::directory)) {}
  explicit FileSystem(NodePtr root) : root_(std::move(root)) {}

  const NodePtr& root() const { return root_; }

  // Makes `path` (absolute) a directory, with its parents; durable unless
  // `durable` is false, when a crash would take back every entry made here.
  NodePtr makeDirectories(const std::string& path, bool durable = true) {
    NodePtr node = root_;
    for (const std::string& part : split(path)) {
      auto& child = node->entries[part];
      if (!child) child = makeNode(Node::Type::directory);
      if (durable) node->durableEntries[part] = child;
      node = child;
    }
    return node;
  }

  // Makes the next openFile of `name` fail with `error`.
  void failOpen(const std::string& name, int error) { openFailures_[name] = error; }
  // Makes the next readAll throw `error` (a PreviewFileError or anything else).
  void failRead(std::exception_ptr error) { readFailure_ = std::move(error); }

  // Fails the `index`-th (1-based) operation of kind `operation` with EIO.
  // What the failure records (files created, current.json replaced) counts from
  // here.
  void failAt(Operation operation, int index) {
    failure_ = {operation, index};
    counts_.clear();
    failed_.reset();
    created_ = renamedManifest_ = false;
  }
  // Records the durable state just before the `index`-th (1-based) operation.
  void crashAt(int index) { crashIndex_ = index; }

  const std::optional<Failure>& failed() const { return failed_; }
  const NodePtr& crashImage() const { return crashImage_; }
  int operations() const { return operations_; }
  int openDescriptors() const { return static_cast<int>(open_.size()); }
  bool locked() const { return locked_; }
  int unlockedChanges() const { return unlockedChanges_; }

  int openDirectory(const std::filesystem::path& path) override {
    NodePtr node = root_;
    const auto parts = split(path.string());
    for (std::size_t i = 0; i < parts.size(); ++i) {
      auto found = node->entries.find(parts[i]);
      if (found == node->entries.end()) return fail(ENOENT);
      node = found->second;
      if (node->type == Node::Type::link) return fail(i + 1 == parts.size() ? ELOOP : ENOENT);
      if (node->type != Node::Type::directory) return fail(ENOTDIR);
    }
    return descriptorFor(node);
  }

  // No symbolic links are followed: the tests make none above a container.
  int openPath(const std::filesystem::path& path) override { return openDirectory(path); }

  int openDirectoryAt(int directory, const std::string& name) override {
    NodePtr node = child(directory, name);
    if (!node) return fail(ENOENT);
    if (node->type == Node::Type::link) return fail(ELOOP);
    if (node->type != Node::Type::directory) return fail(ENOTDIR);
    return descriptorFor(node);
  }

  int makeDirectory(int directory, const std::string& name) override {
    step();
    NodePtr parent = node(directory);
    if (parent->entries.contains(name)) return fail(EEXIST);
    change(name);
    parent->entries[name] = makeNode(Node::Type::directory);
    return 0;
  }

  int createFile(int directory, const std::string& name) override {
    step();
    NodePtr parent = node(directory);
    if (parent->entries.contains(name)) return fail(EEXIST);
    change(name);
    created_ = true;
    auto file = makeNode(Node::Type::file);
    parent->entries[name] = file;
    const int fd = descriptorFor(file);
    directoryOf_[fd] = directory;
    return fd;
  }

  int openFile(int directory, const std::string& name) override {
    if (auto failure = openFailures_.find(name); failure != openFailures_.end()) {
      const int error = failure->second;
      openFailures_.erase(failure);
      return fail(error);
    }
    NodePtr node = child(directory, name);
    if (!node) return fail(ENOENT);
    if (node->type == Node::Type::link) return fail(ELOOP);
    return descriptorFor(node);
  }

  ssize_t write(int file, const std::uint8_t* data, std::size_t size) override {
    step();
    if (injected(Operation::write, file, false)) return fail(EIO);
    change("");
    // Short writes, so that the caller's loop is exercised.
    const std::size_t written = std::min<std::size_t>(size, 1000);
    node(file)->data.insert(node(file)->data.end(), data, data + written);
    return static_cast<ssize_t>(written);
  }

  int sync(int descriptor) override {
    step();
    NodePtr target = node(descriptor);
    const bool directory = target->type == Node::Type::directory;
    if (injected(Operation::sync, descriptor, directory)) return fail(EIO);
    if (directory) {
      target->durableEntries = target->entries;
    } else {
      target->durableData = target->data;
    }
    return 0;
  }

  int rename(int directory, const std::string& from, const std::string& to) override {
    step();
    if (injected(Operation::rename, directory, false)) return fail(EIO);
    NodePtr parent = node(directory);
    auto source = parent->entries.find(from);
    if (source == parent->entries.end()) return fail(ENOENT);
    if (auto target = parent->entries.find(to); target != parent->entries.end() &&
                                                 target->second->type == Node::Type::directory) {
      return fail(EISDIR);
    }
    change(to);
    NodePtr moved = source->second;
    parent->entries.erase(source);
    parent->entries[to] = moved;
    if (to == "current.json") renamedManifest_ = true;
    return 0;
  }

  int unlink(int directory, const std::string& name) override {
    step();
    NodePtr parent = node(directory);
    auto found = parent->entries.find(name);
    if (found == parent->entries.end()) return fail(ENOENT);
    if (found->second->type == Node::Type::directory) return fail(EISDIR);
    change(name);
    parent->entries.erase(found);
    return 0;
  }

  Kind kind(int directory, const std::string& name) override {
    NodePtr node = child(directory, name);
    if (!node) return Kind::missing;
    return node->type == Node::Type::file ? Kind::regular : Kind::other;
  }

  std::optional<std::vector<std::string>> list(int directory) override {
    std::vector<std::string> names;
    for (const auto& [name, child] : node(directory)->entries) names.push_back(name);
    return names;
  }

  void close(int descriptor) noexcept override {
    open_.erase(descriptor);
    directoryOf_.erase(descriptor);
  }

  Bytes readAll(int file, std::int64_t limit) override {
    if (readFailure_) std::rethrow_exception(std::exchange(readFailure_, nullptr));
    NodePtr target = node(file);
    if (target->type != Node::Type::file) throw PreviewFileError(PreviewFileError::unavailable);
    if (static_cast<std::int64_t>(target->data.size()) > limit) throw PreviewFileError(PreviewFileError::limit);
    return target->data;
  }

  void lockExclusive(int directory) override {
    node(directory);
    locked_ = true;
    lockedNode_ = node(directory);
  }
  void unlock(int) noexcept override {
    locked_ = false;
    lockedNode_.reset();
  }

 private:
  static std::vector<std::string> split(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
      const auto end = path.find('/', start);
      const auto part = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!part.empty()) parts.push_back(part);
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return parts;
  }

  int fail(int error) {
    errno = error;
    return -1;
  }

  int descriptorFor(NodePtr node) {
    const int fd = nextDescriptor_++;
    open_[fd] = std::move(node);
    return fd;
  }

  NodePtr node(int descriptor) {
    auto found = open_.find(descriptor);
    if (found == open_.end()) throw std::logic_error("operation on a descriptor that is not open");
    return found->second;
  }

  NodePtr child(int directory, const std::string& name) {
    auto& entries = node(directory)->entries;
    auto found = entries.find(name);
    return found == entries.end() ? nullptr : found->second;
  }

  // Counts an operation and, when it is the chosen one, keeps what a crash
  // right before it would leave.
  void step() {
    if (++operations_ == crashIndex_) crashImage_ = durableCopy(root_);
  }

  // A change while the lock is not held is counted; making the snapshot
  // directory itself is the one change that comes before the lock.
  void change(const std::string& name) {
    if (!locked_ && name != "QuickLookFonts") ++unlockedChanges_;
  }

  bool injected(Operation operation, int descriptor, bool onDirectory) {
    if (!failure_ || failure_->first != operation) return false;
    if (++counts_[operation] != failure_->second) return false;
    Failure failure{operation};
    const NodePtr target = node(descriptor);
    const NodePtr directory = onDirectory || operation == Operation::rename ? target : node(directoryOf_[descriptor]);
    failure.inFontsDirectory = lockedNode_ && lockedNode_->entries.contains("fonts") &&
                               lockedNode_->entries.at("fonts") == directory;
    failure.onDirectory = onDirectory;
    failure.afterFirstCreate = created_;
    failure.afterManifestRename = renamedManifest_;
    failed_ = failure;
    return true;
  }

  NodePtr root_;
  std::map<int, NodePtr> open_;
  std::map<int, int> directoryOf_;  // file descriptor → descriptor of its directory
  int nextDescriptor_ = 100;
  int operations_ = 0;
  int crashIndex_ = 0;
  NodePtr crashImage_;
  std::optional<std::pair<Operation, int>> failure_;
  std::map<Operation, int> counts_;
  std::optional<Failure> failed_;
  bool created_ = false;
  bool renamedManifest_ = false;
  bool locked_ = false;
  NodePtr lockedNode_;
  std::map<std::string, int> openFailures_;
  std::exception_ptr readFailure_;
  int unlockedChanges_ = 0;
};

}  // namespace fault_injection
