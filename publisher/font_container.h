#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "core/preview_fonts.h"
#include "platform/app_group_container.h"

// The publisher tool's entry. It finds the host application's bundle three
// levels above the tool's resolved executable (<bundle>/Contents/MacOS/<tool>),
// the application group named by that bundle's Info.plist, and the group's
// container, then prints the container's path or publishes into it. Writes no
// messages: every failure is exit status 1. Stateless.
namespace FontContainer {

inline constexpr int success = 0;
inline constexpr int failure = 1;

// The argument that selects publication; compared byte for byte.
inline constexpr std::string_view publishArgument = PreviewFonts::publishArgument;

// Runs the tool for `arguments` (the program name first), with the user's
// directories `home`, and returns the exit status. Without further arguments it
// prints the container's path and "\n" on standard output; with exactly
// "--publish" it reads the publication input from standard input
// (FontPublisher::readInput) and publishes it (FontPublisher::publish). Any other
// arguments fail before anything is read. Never throws.
int run(std::span<const std::string_view> arguments, const HomeDirectories& home) noexcept;

// The container of the host bundle that holds the running executable; nothing
// when there is no such bundle, identifier or container.
std::optional<std::filesystem::path> resolve(const HomeDirectories& home) noexcept;

}  // namespace FontContainer
