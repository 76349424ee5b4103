/*
 * Works out the session bus's service folders from environment variables and filters them for a
 * private bus. forInstalledPreviewer() walks the list from session(), reads the service file in
 * each folder and lets isOurs() judge its text. The environment comes in as a function, and order
 * is kept throughout, because earlier folders take precedence.
 */
#include "host/file_manager/service_folders.h"

#include <glib.h>

#include <algorithm>
#include <string_view>

namespace ServiceFolders {

namespace {

constexpr const char* servicesFolder = "dbus-1/services";
constexpr const char* defaultDataDirs = "/usr/local/share:/usr/share";
constexpr const char* systemDataDir = "/usr/share";

std::optional<std::string> readSmallFile(const std::filesystem::path& file) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(file.c_str(), &contents, &length, nullptr)) return std::nullopt;
  std::string text(contents, length);
  g_free(contents);
  return text;
}

}  // namespace

Environment processEnvironment() {
  return [](const char* name) -> std::optional<std::string> {
    const char* value = g_getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::vector<std::filesystem::path> session(const Environment& environment) {
  std::vector<std::filesystem::path> folders;
  auto add = [&](const std::filesystem::path& data) {
    if (data.empty() || !data.is_absolute()) return;
    // Normalised before comparing, so /usr/local/../share and /usr/share count once, at the
    // earlier place. With no variables set at all the result is two folders, the appended
    // /usr/share being a duplicate.
    const auto folder = (data / servicesFolder).lexically_normal();
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  };
  if (auto runtime = environment("XDG_RUNTIME_DIR"); runtime && !runtime->empty()) add(*runtime);
  if (auto data = environment("XDG_DATA_HOME"); data && !data->empty()) {
    add(*data);
  } else if (auto home = environment("HOME"); home && !home->empty()) {
    add(std::filesystem::path(*home) / ".local/share");
  }
  auto dirs = environment("XDG_DATA_DIRS");
  const std::string list = dirs && !dirs->empty() ? *dirs : defaultDataDirs;
  std::string_view rest = list;
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    // Empty entries are dropped by add(): "/a::/b" gives /a and /b.
    add(std::filesystem::path(rest.substr(0, colon)));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
  }
  add(systemDataDir);
  return folders;
}

bool isOurs(const std::string& serviceFile) {
  std::string_view rest = serviceFile;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    const auto line = rest.substr(0, end);
    // Only Exec lines count, so the argument in a comment or under another key does not.
    if (line.starts_with("Exec=") && line.find(previewerArgument) != std::string_view::npos) return true;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return false;
}

std::vector<std::filesystem::path> forInstalledPreviewer(const Environment& environment, const std::string& name) {
  std::vector<std::filesystem::path> folders;
  bool found = false;
  for (const auto& folder : session(environment)) {
    const auto text = readSmallFile(folder / (name + ".service"));
    // A folder without a readable file stays in the list but does not count as found. With ours in
    // A, nothing in B and another's in C the result is B and C; without C's file it is empty.
    if (text && isOurs(*text)) continue;
    found = found || text.has_value();
    folders.push_back(folder);
  }
  if (!found) folders.clear();
  return folders;
}

}  // namespace ServiceFolders
