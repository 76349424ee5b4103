#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// What a font file says about itself.
struct FontFileInfo {
  // The family names inside the font, as fontconfig reads them (UTF-8; the
  // first is the one to show). A font may name a wider family and a narrower one
  // ("DejaVu Sans" and "DejaVu Sans Condensed"); it belongs to each.
  std::vector<std::string> families;
  // The CSS weight the font provides: its OS/2 weight class when that is 1 to
  // 1000, else 700 for a font that calls itself bold and 400 for any other.
  std::int64_t weight;

  friend bool operator==(const FontFileInfo&, const FontFileInfo&) = default;
};

// The first face of the font in `bytes` (FreeType, with fontconfig's reading of
// its names); nothing when FreeType cannot open the bytes as a font. Families may
// be empty for a font without names. Callable from any thread.
std::optional<FontFileInfo> readFontFileInfo(std::span<const std::uint8_t> bytes);
