#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the session bus finds the services it starts, and which of them is the
// previewer the desktop had before Zarnok's service file stood in front of it.
// Reads a few small local files; main thread.
namespace ServiceFolders {

// What the file manager's previewer mode is started with; a service file
// whose Exec holds it is ours.
inline constexpr const char* previewerArgument = "--file-manager-previewer";

// The environment, as a lookup that tests replace.
using Environment = std::function<std::optional<std::string>(const char* name)>;
Environment processEnvironment();

// The session bus's service folders in its order: $XDG_RUNTIME_DIR/dbus-1/services,
// $XDG_DATA_HOME (else ~/.local/share)/dbus-1/services, then each of
// $XDG_DATA_DIRS (else /usr/local/share:/usr/share) and /usr/share with
// dbus-1/services; each once.
std::vector<std::filesystem::path> session(const Environment& environment);

// Whether the service file text starts our previewer mode.
bool isOurs(const std::string& serviceFile);

// The folders a bus of our own reads to start the installed previewer of
// `name` by its own service file: the session's, less every folder whose
// service file for `name` is ours (which would start this process again).
// Empty when no folder left holds a service file for `name`: no previewer is
// installed.
std::vector<std::filesystem::path> forInstalledPreviewer(const Environment& environment, const std::string& name);

}  // namespace ServiceFolders
