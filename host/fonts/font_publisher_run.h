#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "host/fonts/font_catalog.h"
#include "host/fonts/font_choice.h"
#include "host/fonts/font_publication_input.h"

// Running the bundle's ZarnokQuickLookFonts for the user's fonts. Every function
// here blocks until the tool has ended (a publication may wait about 3 s for the
// snapshot lock): a window calls them off its main thread. They use no GTK and
// may run on any thread.

// What a publication came to, told in one sentence ending with a full stop.
struct FontPublisherResult {
  bool published = false;
  std::string message;
};

// The tool beside the running executable (both live in the bundle's
// Contents/MacOS); nothing when the executable's path is unknown.
std::optional<std::filesystem::path> bundledFontPublisher();

// Runs `tool --publish` and writes `input` to its standard input as it encodes
// it, and judges the run by the exit status alone: published when it is 0. The
// message says what was published (describeFonts), or why not: the tool could
// not be started, or ended with another status or by a signal. Never throws
// for a failure of the tool.
FontPublisherResult runFontPublisher(const FontPublicationInput& input, const std::filesystem::path& tool);

// buildFontPublicationInput, then runFontPublisher; a refused choice is a result
// with its sentence, and the tool is not started.
FontPublisherResult publishFontChoice(const FontChoice& choice, const FontCatalog& catalog,
                                      const std::filesystem::path& tool);

// The application-group container as `tool`, run without arguments, prints it;
// nothing when the tool cannot be started, fails or prints no path.
std::optional<std::filesystem::path> fontContainer(const std::filesystem::path& tool);
