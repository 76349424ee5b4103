/*
 * Tells which fonts are published now, as a result with a sentence for the user.
 * readPublishedFonts asks the publisher tool for the container and passes it to
 * readPublishedFontsIn, which looks for a manifest, reads the snapshot, labels the custom fonts
 * from their own files and has describeFonts word the result. Having nothing published counts as
 * readable; an unknown container or a failed reading does not.
 */
#include "host/fonts/font_published.h"

#include <glib/gi18n-lib.h>

#include "core/preview_font_css.h"
#include "core/preview_fonts.h"
#include "host/fonts/font_choice.h"
#include "host/fonts/font_file_info.h"
#include "host/fonts/font_publisher_run.h"
#include "host/formatted_text.h"

namespace {

// N_ only marks the text for translators, as a constant cannot be translated at compile time; each
// use passes it through _().
constexpr const char* nothingPublished = N_("No fonts are published: previews use their default fonts.");

}  // namespace

PublishedFonts readPublishedFontsIn(const std::filesystem::path& container) {
  // Only to tell "never published" from "cannot be read": the reading below
  // decides what previews get.
  std::error_code error;
  const auto manifestPath = container / "QuickLookFonts" / "current.json";
  // The link itself is examined, not its target, so a dangling link counts as present and is left
  // to the reader.
  if (!std::filesystem::exists(std::filesystem::symlink_status(manifestPath, error))) {
    return PublishedFonts{true, std::nullopt, {}, _(nothingPublished)};
  }

  std::optional<PreviewFonts::PreviewFontReading> reading;
  try {
    reading.emplace(PreviewFonts::readWithManifest(container));
  } catch (...) {
    // The reader's failures carry no detail to pass on: any of them means the
    // previews fall back to their default fonts.
    return PublishedFonts{false,
                          std::nullopt,
                          {},
                          _("The published fonts cannot be read now, so previews use their default fonts.")};
  }

  CustomFontLabels labels;
  for (const CachedPreviewFont& font : reading->manifest.customFonts) {
    auto resource = reading->snapshot.resources.find(PreviewFontCSS::resourceName(font));
    // A font whose file is absent or cannot be parsed just gets no label, and the sentence then
    // calls it a custom font. The source stays empty for the others, since only the snapshot is
    // read here.
    if (resource == reading->snapshot.resources.end()) continue;
    auto info = readFontFileInfo(resource->second.data);
    if (info && !info->families.empty())
      labels.emplace(font.family, CustomFontLabel{info->families.front(), {}});
  }
  const std::string fonts = describeFonts(reading->manifest, labels);
  // A manifest without any fonts gives the same sentence as no manifest, but is still returned.
  std::string message =
      fonts.empty() ? std::string(_(nothingPublished)) : formattedText(_("Published now: %s."), fonts.c_str());
  return PublishedFonts{true, std::move(reading->manifest), std::move(labels), std::move(message)};
}

PublishedFonts readPublishedFonts(const std::filesystem::path& tool) {
  auto container = fontContainer(tool);
  if (!container) {
    return PublishedFonts{false,
                          std::nullopt,
                          {},
                          formattedText(_("The font publisher %s did not tell where the fonts are published."),
                                        quotedForMessage(tool.string()).c_str())};
  }
  return readPublishedFontsIn(*container);
}
