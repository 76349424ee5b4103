#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "core/preview_font_manifest.h"

// Telling the user in one sentence which fonts a manifest publishes.

// How a custom font is shown: by the family it gives itself, and the file it
// came from when that is known.
struct CustomFontLabel {
  std::string familyInside;
  std::optional<std::filesystem::path> source;
};

// Labels by custom family ("ZarnokCustomFont-" and a digest).
using CustomFontLabels = std::map<std::string, CustomFontLabel>;

// The families of each group with their weights, custom ones by the family
// inside them, then the custom fonts with their weights, e.g.
//   global: "Foo" 700 (custom font), "DejaVu Sans" 400; editor: the default fonts;
//   code: "DejaVu Sans Mono" 400; custom fonts: "Foo" 700 from "Foo-Bold.ttf"
// without a full stop. A custom family without a label shows as "a custom font".
// Every name is quoted with quotedForMessage. Empty for a manifest without
// families and custom fonts.
std::string describeFonts(const PreviewFontManifest& manifest, const CustomFontLabels& labels);
