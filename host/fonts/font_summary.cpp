#include "host/fonts/font_summary.h"

#include <string_view>
#include <vector>

#include "core/preview_fonts.h"
#include "host/fonts/font_choice.h"

namespace {

std::string customName(const std::string& family, const CustomFontLabels& labels) {
  auto label = labels.find(family);
  return label == labels.end() ? "a custom font" : quotedForMessage(label->second.familyInside);
}

std::string describeGroup(std::string_view word, const std::vector<PreviewFont>& fonts,
                          const CustomFontLabels& labels) {
  std::string text = std::string(word) + ": ";
  if (fonts.empty()) return text + "the default fonts";
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    const PreviewFont& font = fonts[i];
    if (i > 0) text += ", ";
    const bool custom = font.family.starts_with(PreviewFonts::customFamilyPrefix);
    text += custom ? customName(font.family, labels) : quotedForMessage(font.family);
    text += " " + std::to_string(font.weight);
    if (custom) text += " (custom font)";
  }
  return text;
}

}  // namespace

std::string describeFonts(const PreviewFontManifest& manifest, const CustomFontLabels& labels) {
  const PreviewFontGroups& groups = manifest.fonts;
  if (groups.global.empty() && groups.editor.empty() && groups.code.empty() && manifest.customFonts.empty()) {
    return "";
  }
  std::string text = describeGroup("global", groups.global, labels) + "; " +
                     describeGroup("editor", groups.editor, labels) + "; " +
                     describeGroup("code", groups.code, labels);
  if (manifest.customFonts.empty()) return text;
  text += "; custom fonts: ";
  for (std::size_t i = 0; i < manifest.customFonts.size(); ++i) {
    const CachedPreviewFont& font = manifest.customFonts[i];
    if (i > 0) text += ", ";
    text += customName(font.family, labels) + " " + std::to_string(font.weight);
    auto label = labels.find(font.family);
    if (label != labels.end() && label->second.source) {
      text += " from " + quotedForMessage(label->second.source->string());
    }
  }
  return text;
}
