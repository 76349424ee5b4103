/*
 * Finds, and creates on demand, a per-user directory that programs share under one identifier.
 * HomeDirectories::ofProcess takes a snapshot of the environment, and appGroupContainer works from
 * whatever snapshot it is handed. The lookup checks the identifier, picks a base directory,
 * appends "group-containers" and the identifier, then creates what is missing. The first step that
 * fails ends it with nothing.
 */
#include "platform/app_group_container.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> passwordHome() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system names no size, hence the fallback. The strings in `entry`
  // point into this buffer, so the directory is copied out before it goes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir) {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

// The data directory under the XDG rules: only an absolute XDG_DATA_HOME counts.
std::optional<std::filesystem::path> dataHome(const HomeDirectories& home) {
  if (home.dataHome && !home.dataHome->empty() && home.dataHome->front() == '/') {
    return std::filesystem::path(*home.dataHome);
  }
  if (home.home && !home.home->empty() && home.home->front() == '/') {
    return std::filesystem::path(*home.home) / ".local" / "share";
  }
  return std::nullopt;
}

bool isPathComponent(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

// mkdir -p with mode 0700 for every directory it creates.
bool makeDirectories(const std::filesystem::path& path) {
  std::filesystem::path prefix;
  // Creates from the root down: "/a/b" tries "/", "/a", then "/a/b". EEXIST is no failure, but a
  // plain file reports it too, so the stat below settles whether the result is a directory.
  for (const auto& part : path) {
    prefix /= part;
    if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

HomeDirectories HomeDirectories::ofProcess() {
  HomeDirectories directories{environment("XDG_DATA_HOME"), environment("HOME")};
  if (!directories.home || directories.home->empty()) directories.home = passwordHome();
  return directories;
}

std::optional<std::filesystem::path> appGroupContainer(std::string_view identifier,
                                                       const HomeDirectories& home) noexcept {
  try {
    if (!isPathComponent(identifier)) return std::nullopt;
    auto base = dataHome(home);
    if (!base) return std::nullopt;
    auto directory = *base / "group-containers" / std::string(identifier);
    if (!makeDirectories(directory)) return std::nullopt;
    return directory;
  } catch (...) {
    return std::nullopt;
  }
}
