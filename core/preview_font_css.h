#pragma once

#include <string>
#include <string_view>

#include "core/preview_font_manifest.h"

// The CSS of a font snapshot: the page's font custom properties and one
// @font-face rule per custom font, whose file travels as a "cid:" attachment.
namespace PreviewFontCSS {

// Attachment names are this prefix followed by the custom font's file name.
inline constexpr std::string_view resourcePrefix = "workspace-font-";

std::string resourceName(const CachedPreviewFont& font);

// "font/ttf" for a ".ttf" file, otherwise "font/otf".
std::string mimeType(const CachedPreviewFont& font);

// `text` as a double-quoted CSS string; the double quote, "<", ">" and the
// backslash are written as hexadecimal escapes ("\22 ", "\3c ", "\3e ", "\5c "),
// so that no family can end the string, the rule or the page's <style> element.
std::string cssString(std::string_view text);

// The body rule that sets --markdown-{global,editor,code}-font-{family,weight}:
// each group's families before its fallback, the first entry's weight.
std::string bodyRule(const PreviewFontGroups& groups);

// @font-face{font-family:"…";font-weight:N;src:url("cid:workspace-font-…");}
std::string fontFaceRule(const CachedPreviewFont& font);

}  // namespace PreviewFontCSS
