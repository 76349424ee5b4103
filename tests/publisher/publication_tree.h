#pragma once

// Everything under a directory as a comparable value, to tell whether a failed
// publication changed anything on disk.

#include <filesystem>
#include <map>
#include <string>

#include "tests/support/test_support.h"

namespace publication_tree {

// Relative path → "dir", "link:<target>" or the file's contents.
inline std::map<std::string, std::string> state(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    const auto relative = std::filesystem::relative(it->path(), root).string();
    if (it->is_symlink()) {
      tree[relative] = "link:" + std::filesystem::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[relative] = "dir";
    } else {
      tree[relative] = testing_support::readFile(it->path());
    }
  }
  return tree;
}

}  // namespace publication_tree
