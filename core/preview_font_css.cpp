#include "core/preview_font_css.h"

#include <vector>

namespace {

constexpr std::int64_t defaultWeight = 400;

// The CSS generic families a published family may be (fontconfig's generic
// names, as the publisher spells them): they name no font, so they stand bare,
// as keywords; a quoted "serif" would ask for a font of that name.
bool isGenericFamily(std::string_view family) {
  return family == "sans-serif" || family == "serif" || family == "monospace";
}

// One group's pair of declarations.
std::string groupDeclarations(std::string_view word, const std::vector<PreviewFont>& list,
                              std::string_view fallback, std::int64_t weight) {
  std::string css = "--markdown-";
  css += word;
  css += "-font-family:";
  if (!list.empty()) {
    css += "var(--qv-font-family-emoji-reset), ";
    for (const auto& font : list) {
      css += isGenericFamily(font.family) ? std::string(font.family) : PreviewFontCSS::cssString(font.family);
      css += ", ";
    }
    weight = list.front().weight;
  }
  css += "var(";
  css += fallback;
  css += ");--markdown-";
  css += word;
  css += "-font-weight:";
  css += std::to_string(weight);
  css += ";";
  return css;
}

}  // namespace

std::string PreviewFontCSS::resourceName(const CachedPreviewFont& font) {
  return std::string(resourcePrefix) + font.file;
}

std::string PreviewFontCSS::mimeType(const CachedPreviewFont& font) {
  return std::string_view(font.file).ends_with(".ttf") ? "font/ttf" : "font/otf";
}

std::string PreviewFontCSS::cssString(std::string_view text) {
  // Only ASCII characters are escaped, and in UTF-8 their bytes never occur inside
  // another character's sequence, so the text is handled byte by byte.
  std::string css = "\"";
  for (char c : text) {
    switch (c) {
      case '"': css += "\\22 "; break;
      case '<': css += "\\3c "; break;
      case '>': css += "\\3e "; break;
      case '\\': css += "\\5c "; break;
      default: css += c;
    }
  }
  css += "\"";
  return css;
}

std::string PreviewFontCSS::bodyRule(const PreviewFontGroups& groups) {
  const bool hasGlobal = !groups.global.empty();
  std::string css = "body {";
  css += groupDeclarations("global", groups.global, "--qv-font-family", defaultWeight);
  css += groupDeclarations("editor", groups.editor,
                           hasGlobal ? "--markdown-global-font-family" : "--qv-font-family-marlune",
                           hasGlobal ? groups.global.front().weight : defaultWeight);
  css += groupDeclarations("code", groups.code, "--qv-font-family-code", defaultWeight);
  css += "}";
  return css;
}

std::string PreviewFontCSS::fontFaceRule(const CachedPreviewFont& font) {
  std::string css = "@font-face{font-family:";
  css += cssString(font.family);
  css += ";font-weight:";
  css += std::to_string(font.weight);
  css += ";src:url(\"cid:";
  css += resourceName(font);
  css += "\");}";
  return css;
}
