/*
 * Runs the publisher tool as a child process, either to publish an input written to it or, without
 * arguments, to learn the container path it prints. publishFontChoice builds the input before it
 * calls runFontPublisher, so a refused choice starts no process. Each run constructs the process,
 * writes or reads, and then waits, in that order, because wait() closes both pipes. A
 * std::system_error from the process becomes a failed result or an empty path.
 */
#include "host/fonts/font_publisher_run.h"

#include <glib/gi18n-lib.h>
#include <string.h>

#include <system_error>

#include "core/preview_fonts.h"
#include "host/fonts/font_summary.h"
#include "host/fonts/font_tool_process.h"
#include "host/formatted_text.h"
#include "platform/bundle.h"

namespace {

constexpr std::string_view publisherName = "ZarnokQuickLookFonts";
// The container path and its newline; more than any path the system takes.
constexpr std::size_t containerOutputLimit = 65536;

// The labels are keyed by the custom family, as describeFonts looks them up. The chosen paths are
// known here, so the sentence can also say which file each font came from.
std::string publishedMessage(const FontPublicationInput& input) {
  CustomFontLabels labels;
  for (const auto& custom : input.customFonts()) {
    labels.emplace(custom.font.family, CustomFontLabel{custom.familyInside, custom.source});
  }
  const std::string fonts = describeFonts(input.manifest(), labels);
  if (fonts.empty()) return _("Published no fonts: previews use their default fonts.");
  return formattedText(_("Published %s."), fonts.c_str());
}

std::string endingMessage(const FontToolProcess::Ending& ending) {
  if (ending.exitStatus) {
    return formattedText(_("The font publisher did not publish the fonts (exit status %d)."), *ending.exitStatus);
  }
  if (ending.signal) {
    return formattedText(_("The font publisher was stopped by signal %d (%s)."), *ending.signal,
                         ::strsignal(*ending.signal));
  }
  return _("The font publisher ended in an unknown way.");
}

std::string cannotStart(const std::filesystem::path& tool, const std::system_error& error) {
  return formattedText(_("The font publisher %s cannot be started (%s)."), quotedForMessage(tool.string()).c_str(),
                       error.code().message().c_str());
}

}  // namespace

std::optional<std::filesystem::path> bundledFontPublisher() {
  auto executable = executablePath();
  if (!executable) return std::nullopt;
  // Only the path is composed; whether a tool is there shows when it is started.
  return executable->parent_path() / publisherName;
}

FontPublisherResult runFontPublisher(const FontPublicationInput& input, const std::filesystem::path& tool) {
  try {
    FontToolProcess process(tool, {std::string(PreviewFonts::publishArgument)},
                            {.input = true, .output = false});
    // A tool that stops reading ends the writing; its exit status tells the rest.
    input.write([&](std::string_view piece) { return process.write(piece); });
    // Closes the tool's input first, which is how the tool sees the end of the text; without that,
    // both sides could wait for each other.
    const FontToolProcess::Ending ending = process.wait();
    // An ending by signal has no exit status, and an empty optional never equals 0, so it falls
    // through to the failure message.
    if (ending.exitStatus == 0) return FontPublisherResult{true, publishedMessage(input)};
    return FontPublisherResult{false, endingMessage(ending)};
  } catch (const std::system_error& error) {
    return FontPublisherResult{false, cannotStart(tool, error)};
  }
}

FontPublisherResult publishFontChoice(const FontChoice& choice, const FontCatalog& catalog,
                                      const std::filesystem::path& tool) {
  // An optional, so that the input can be built inside the try and still be used after it. Only
  // FontChoiceError becomes a result here; other exceptions pass to the caller.
  std::optional<FontPublicationInput> input;
  try {
    input.emplace(buildFontPublicationInput(choice, catalog));
  } catch (const FontChoiceError& refusal) {
    return FontPublisherResult{false, refusal.what()};
  }
  return runFontPublisher(*input, tool);
}

std::optional<std::filesystem::path> fontContainer(const std::filesystem::path& tool) {
  try {
    FontToolProcess process(tool, {}, {.input = false, .output = true});
    // Has to come before wait(), which discards the output. Reading goes on to the end even past
    // the limit, so the tool is not held up by a full pipe.
    std::string output = process.readOutput(containerOutputLimit);
    if (process.wait().exitStatus != 0) return std::nullopt;
    // Exactly one line that is not empty is accepted: "/a/b\n" gives "/a/b", while "\n",
    // "/a\n/b\n" and a text cut off before its newline give nothing.
    if (output.empty() || output.back() != '\n') return std::nullopt;
    output.pop_back();
    if (output.empty() || output.find('\n') != std::string::npos) return std::nullopt;
    return std::filesystem::path(output);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}
