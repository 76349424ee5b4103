#pragma once

#include <string_view>

// The on-disk layout of a font snapshot under the shared container:
//
//   QuickLookFonts/                 0700, its descriptor carries the snapshot lock
//   QuickLookFonts/current.json     0600, the manifest, replaced whole
//   QuickLookFonts/fonts/           0700
//   QuickLookFonts/fonts/<sha256>.ttf|.otf   0600, content-addressed font files
//   .snapshot-<uuid> in either directory     a file being written
namespace FontSnapshotLayout {

inline constexpr std::string_view snapshotDirectory = "QuickLookFonts";
inline constexpr std::string_view fontsDirectory = "fonts";
inline constexpr std::string_view manifestFile = "current.json";
inline constexpr std::string_view temporaryPrefix = ".snapshot-";

namespace detail {
constexpr bool isLowerHex(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
}  // namespace detail

// Whether `name` is a font file's name: 64 lower-case hexadecimal digits, then
// ".ttf" or ".otf".
constexpr bool isFontFileName(std::string_view name) noexcept {
  constexpr std::size_t digits = 64;
  if (name.size() != digits + 4) return false;
  for (std::size_t i = 0; i < digits; ++i) {
    if (!detail::isLowerHex(name[i])) return false;
  }
  const auto extension = name.substr(digits);
  return extension == ".ttf" || extension == ".otf";
}

// Whether `name` is a temporary's name: ".snapshot-" and a UUID in lower case
// (hexadecimal groups of 8, 4, 4, 4 and 12 digits joined by "-").
constexpr bool isTemporaryName(std::string_view name) noexcept {
  constexpr std::size_t uuidLength = 36;
  if (name.size() != temporaryPrefix.size() + uuidLength || !name.starts_with(temporaryPrefix)) return false;
  const auto uuid = name.substr(temporaryPrefix.size());
  for (std::size_t i = 0; i < uuidLength; ++i) {
    const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    if (hyphen ? uuid[i] != '-' : !detail::isLowerHex(uuid[i])) return false;
  }
  return true;
}

}  // namespace FontSnapshotLayout
