/*
 * Collects the distinct parent folders of a file list in one pass that keeps their order.
 */
#include "host/live_watch.h"

#include <set>

namespace LiveWatch {

std::vector<std::filesystem::path> foldersToWatch(const std::vector<std::filesystem::path>& files) {
  std::vector<std::filesystem::path> folders;
  std::set<std::filesystem::path> seen;
  for (const auto& file : files) {
    // Only distinct folders count towards the limit: a hundred images in one folder take one
    // place.
    if (folders.size() == folderLimit) break;
    auto folder = file.parent_path();
    if (seen.insert(folder).second) folders.push_back(std::move(folder));
  }
  return folders;
}

}  // namespace LiveWatch
