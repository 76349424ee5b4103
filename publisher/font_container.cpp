/*
 * Maps the command line to a mode, finds the group container, then prints its path or publishes
 * into it. The mode is settled first, so wrong arguments fail before any lookup or read.
 * Exceptions stop at the two noexcept functions, becoming an empty result or the failure status.
 */
#include "publisher/font_container.h"

#include <unistd.h>

#include <string>

#include "core/preview_fonts.h"
#include "platform/bundle.h"
#include "publisher/font_publisher.h"

namespace {

enum class Mode { print, publish };

std::optional<Mode> modeOf(std::span<const std::string_view> arguments) {
  // The program name counts as one argument; an empty span matches neither size and gives no mode.
  if (arguments.size() == 1) return Mode::print;
  if (arguments.size() == 2 && arguments[1] == FontContainer::publishArgument) return Mode::publish;
  return std::nullopt;
}

// Writes all of `text` to standard output.
bool print(const std::string& text) {
  std::string_view rest = text;
  // One write may take only part of the text: after 10 of 30 bytes, the next pass offers the
  // remaining 20.
  while (!rest.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> FontContainer::resolve(const HomeDirectories& home) noexcept {
  try {
    // The tool is not in the bundle whose code it shares with the extension, so
    // it asks its host's bundle rather than PreviewFonts::container().
    const auto bundle = Bundle::containingExecutable();
    if (!bundle) return std::nullopt;
    const auto identifier = PreviewFonts::appGroupIdentifier(*bundle);
    if (!identifier) return std::nullopt;
    return appGroupContainer(*identifier, home);
  } catch (...) {
    return std::nullopt;
  }
}

int FontContainer::run(std::span<const std::string_view> arguments, const HomeDirectories& home) noexcept {
  try {
    const auto mode = modeOf(arguments);
    if (!mode) return failure;
    const auto container = resolve(home);
    if (!container) return failure;
    if (*mode == Mode::print) return print(container->string() + "\n") ? success : failure;
    FontPublisher::publish(*container, FontPublisher::readInput());
    return success;
  } catch (...) {
    return failure;
  }
}
