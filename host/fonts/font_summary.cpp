/*
 * Words a manifest as one sentence fragment, without a full stop, for callers to set into their
 * own messages. describeFonts joins the three groups from describeGroup and then lists the custom
 * fonts; both take a custom font's readable name from customName, which looks it up in the labels.
 */
#include "host/fonts/font_summary.h"

#include <glib/gi18n-lib.h>

#include <string_view>
#include <vector>

#include "core/preview_fonts.h"
#include "host/fonts/font_choice.h"
#include "host/formatted_text.h"

namespace {

std::string customName(const std::string& family, const CustomFontLabels& labels) {
  auto label = labels.find(family);
  return label == labels.end() ? _("a custom font") : quotedForMessage(label->second.familyInside);
}

// The group's word is the option's (--global), the same in every language.
std::string describeGroup(std::string_view word, const std::vector<PreviewFont>& fonts,
                          const CustomFontLabels& labels) {
  std::string text = std::string(word) + ": ";
  // An empty group is still mentioned, so "editor: the default fonts" shows up beside groups that
  // have families.
  if (fonts.empty()) return text + _("the default fonts");
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const PreviewFont& font = fonts[i];
    if (i > 0) text += ", ";
    // The prefix alone marks a font as custom, so one without a label is still shown as custom.
    const bool custom = font.family.starts_with(PreviewFonts::customFamilyPrefix);
    const std::string named =
        (custom ? customName(font.family, labels) : quotedForMessage(font.family)) + " " + std::to_string(font.weight);
    text += custom ? formattedText(_("%s (custom font)"), named.c_str()) : named;
  }
  return text;
}

}  // namespace

std::string describeFonts(const PreviewFontManifest& manifest, const CustomFontLabels& labels) {
  const PreviewFontGroups& groups = manifest.fonts;
  // The custom fonts are tested too: a manifest that has them but no families is still described.
  if (groups.global.empty() && groups.editor.empty() && groups.code.empty() && manifest.customFonts.empty()) {
    return "";
  }
  std::string text = describeGroup("global", groups.global, labels) + "; " +
                     describeGroup("editor", groups.editor, labels) + "; " +
                     describeGroup("code", groups.code, labels);
  if (manifest.customFonts.empty()) return text;
  std::string custom;
  for (std::size_t i = 0; i < manifest.customFonts.size(); ++i) {
    const CachedPreviewFont& font = manifest.customFonts[i];
    if (i > 0) custom += ", ";
    const std::string named = customName(font.family, labels) + " " + std::to_string(font.weight);
    auto label = labels.find(font.family);
    // The label may be missing, or may lack a source, as when it was made from the published
    // snapshot; the font is then listed without "from".
    if (label != labels.end() && label->second.source) {
      custom += formattedText(_("%s from %s"), named.c_str(), quotedForMessage(label->second.source->string()).c_str());
    } else {
      custom += named;
    }
  }
  return text + "; " + formattedText(_("custom fonts: %s"), custom.c_str());
}
