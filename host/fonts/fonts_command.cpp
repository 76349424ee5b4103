/*
 * Turns the words after `Zarnok fonts` into one action, one sentence and an exit status. parse
 * only sorts the words; a family, weight or file in them is looked at later, in run. run needs the
 * bundled publisher for everything except the help text, and hands it either nothing to publish or
 * a FontChoice, or asks what is published now. report ties the stream to the status, so the two
 * cannot disagree.
 */
#include "host/fonts/fonts_command.h"

#include <glib/gi18n-lib.h>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/fonts/font_catalog.h"
#include "host/fonts/font_choice.h"
#include "host/fonts/font_published.h"
#include "host/fonts/font_publisher_run.h"
#include "host/formatted_text.h"

namespace {

constexpr int success = 0;
constexpr int failure = 1;
constexpr int usageError = 2;  // as ZarnokQuickLook's command line

// N_ only marks the text for translation; _() looks the translation up when the text is printed,
// by which time the locale can be set.
constexpr const char* usageText = N_(
    "usage: Zarnok fonts [--global FAMILY[:WEIGHT]]... [--editor FAMILY[:WEIGHT]]...\n"
    "                    [--code FAMILY[:WEIGHT]]... [--file FONT.ttf|FONT.otf]...\n"
    "       Zarnok fonts --clear\n"
    "       Zarnok fonts --show\n"
    "\n"
    "Publishes the fonts of Markdown previews. FAMILY is a family installed on the\n"
    "system, one of the generic families sans-serif, serif and monospace (as the\n"
    "system's font configuration picks them), or the family inside a --file (then\n"
    "every file of it is used, each at its own weight, the one nearest WEIGHT\n"
    "first). WEIGHT is 1 to 1000, 400 when left out. Every --file must be used by\n"
    "a group. --clear publishes no fonts; --show tells what is published now.\n");

// The command line as given, before any value is looked at.
struct Arguments {
  // Each list keeps the order of the command line within its own option; the order between
  // different options is not kept.
  std::vector<std::string> global, editor, code, files;
  bool clear = false;
  bool show = false;
  bool help = false;

  // Files alone count as a choice, so `--file a.ttf` without a group passes parse and is judged
  // when the choice is published.
  bool choosesFonts() const { return !global.empty() || !editor.empty() || !code.empty() || !files.empty(); }
};

// Starts at index 0 because the program name and "fonts" are already gone from argv. The word
// after an option that takes a value is taken as it stands, even when it looks like an option:
// `--global --clear` asks for a family called "--clear". Nothing is returned for an unknown word
// or a missing last value.
std::optional<Arguments> parse(int argc, char** argv) {
  Arguments arguments;
  for (int i = 0; i < argc; ++i) {
    const std::string_view option = argv[i];
    std::vector<std::string>* values = option == "--global"   ? &arguments.global
                                       : option == "--editor" ? &arguments.editor
                                       : option == "--code"   ? &arguments.code
                                       : option == "--file"   ? &arguments.files
                                                              : nullptr;
    if (values) {
      if (i + 1 == argc) return std::nullopt;
      values->emplace_back(argv[++i]);
    } else if (option == "--clear") {
      arguments.clear = true;
    } else if (option == "--show") {
      arguments.show = true;
    } else if (option == "--help") {
      arguments.help = true;
    } else {
      return std::nullopt;
    }
  }
  // Exactly one thing to do.
  const int modes = (arguments.choosesFonts() ? 1 : 0) + (arguments.clear ? 1 : 0) +
                    (arguments.show ? 1 : 0) + (arguments.help ? 1 : 0);
  // `--clear --file a.ttf` counts 2 and no arguments at all count 0, so both are usage errors;
  // `--clear --clear` sets one flag and counts 1.
  if (modes != 1) return std::nullopt;
  return arguments;
}

// The requests are parsed group by group, global first, whatever their order on the command line.
// A text that parseFontRequest refuses ends the whole conversion, and run turns the refusal into
// the sentence shown.
FontChoice choiceOf(const Arguments& arguments) {
  auto requests = [](const std::vector<std::string>& texts) {
    std::vector<FontRequest> parsed;
    for (const auto& text : texts) parsed.push_back(parseFontRequest(text));
    return parsed;
  };
  return FontChoice{requests(arguments.global), requests(arguments.editor), requests(arguments.code),
                    std::vector<std::filesystem::path>(arguments.files.begin(), arguments.files.end())};
}

int report(bool good, const std::string& sentence) {
  std::fprintf(good ? stdout : stderr, "%s\n", sentence.c_str());
  return good ? success : failure;
}

int run(const Arguments& arguments) {
  // Comes before the search for the publisher, so that help works without one. Help that was asked
  // for goes to standard output with status 0, unlike the same text after a usage error.
  if (arguments.help) {
    std::fputs(_(usageText), stdout);
    return success;
  }
  const auto tool = bundledFontPublisher();
  if (!tool) return report(false, _("The font publisher cannot be found: the path of Zarnok is unknown."));
  if (arguments.show) {
    const PublishedFonts published = readPublishedFonts(*tool);
    return report(published.readable, published.message);
  }
  // A default-made input holds no fonts: clearing is an ordinary publication of the empty set.
  if (arguments.clear) {
    const FontPublisherResult result = runFontPublisher(FontPublicationInput(), *tool);
    return report(result.published, result.message);
  }
  FontChoice choice;
  try {
    choice = choiceOf(arguments);
  } catch (const FontChoiceError& refusal) {
    return report(false, refusal.what());
  }
  const FontPublisherResult result = publishFontChoice(choice, FontconfigCatalog(), *tool);
  return report(result.published, result.message);
}

}  // namespace

int runFontsCommand(int argc, char** argv) {
  const auto arguments = parse(argc, argv);
  if (!arguments) {
    std::fputs(_(usageText), stderr);
    return usageError;
  }
  try {
    return run(*arguments);
  } catch (const std::exception& error) {
    // Out of memory, or a library failing in a way no rule above foresaw.
    return report(false, formattedText(_("The fonts could not be published: %s."), error.what()));
  }
}
