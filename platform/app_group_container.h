#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Where the current user's files live, as the environment says. A value, so that
// tests hand in their own directories instead of changing the process environment.
struct HomeDirectories {
  std::optional<std::string> dataHome;  // XDG_DATA_HOME, when set
  std::optional<std::string> home;      // HOME, when set

  // From the process environment; HOME falls back to the password database.
  static HomeDirectories ofProcess();
};

// The directory shared by the programs of one application group:
// ${XDG_DATA_HOME:-$HOME/.local/share}/group-containers/<identifier> (a relative or
// empty XDG_DATA_HOME is ignored). Created on lookup, with its missing parents,
// mode 0700. Nothing when no home directory is known, the identifier cannot be a
// single path component, or the path cannot be made a directory. Never throws.
std::optional<std::filesystem::path> appGroupContainer(std::string_view identifier,
                                                       const HomeDirectories& home) noexcept;
