/*
 * Reads a bundle's Info.plist once and keeps its top-level strings, so later lookups touch neither
 * the file nor libplist. Both ways in go through Bundle::open, which yields an object only after
 * the data has parsed as a dictionary. The resource directory, by contrast, is checked on disk at
 * each call.
 */
#include "platform/bundle.h"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>

namespace {

struct PlistDeleter {
  void operator()(plist_t node) const noexcept { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

struct CharDeleter {
  void operator()(char* text) const noexcept { std::free(text); }
};

}  // namespace

std::optional<Bundle> Bundle::open(const std::filesystem::path& directory) {
  std::ifstream in(directory / "Contents" / "Info.plist", std::ios::binary);
  if (!in) return std::nullopt;
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.empty()) return std::nullopt;

  plist_t raw = nullptr;
  plist_from_memory(data.data(), static_cast<uint32_t>(data.size()), &raw);
  // A failed parse leaves `raw` null, which the test below refuses together with roots that are
  // not dictionaries.
  PlistPtr root(raw);
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return std::nullopt;

  std::map<std::string, std::string> strings;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(root.get(), &iterator);
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root.get(), iterator, &key, &value);
    // A null key marks the end of the dictionary. Each key is a copy that the caller frees, while
    // `value` still belongs to `root` and must not be freed here.
    if (!key) break;
    std::unique_ptr<char, CharDeleter> ownedKey(key);
    if (value && plist_get_node_type(value) == PLIST_STRING) {
      char* text = nullptr;
      plist_get_string_val(value, &text);
      std::unique_ptr<char, CharDeleter> ownedText(text);
      if (text) strings.emplace(key, text);
    }
  }
  std::free(iterator);
  return Bundle(directory, std::move(strings));
}

std::optional<Bundle> Bundle::containingExecutable() {
  auto executable = executablePath();
  if (!executable) return std::nullopt;
  // For /opt/X.app/Contents/MacOS/x the three steps give Contents/MacOS, Contents and then
  // /opt/X.app.
  return open(executable->parent_path().parent_path().parent_path());
}

std::optional<std::filesystem::path> Bundle::resourceDirectory() const {
  std::error_code error;
  auto resources = path_ / "Contents" / "Resources";
  if (!std::filesystem::is_directory(resources, error)) return std::nullopt;
  return resources;
}

std::optional<std::string> Bundle::stringValue(const std::string& key) const {
  auto found = strings_.find(key);
  if (found == strings_.end()) return std::nullopt;
  return found->second;
}

std::optional<std::filesystem::path> executablePath() {
  std::error_code error;
  auto resolved = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return resolved;
}
