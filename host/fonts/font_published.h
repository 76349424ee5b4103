#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "core/preview_font_manifest.h"
#include "host/fonts/font_summary.h"

// The fonts published now, as the next preview would read them.
struct PublishedFonts {
  // False when they cannot be told: the container is unknown, or the snapshot
  // cannot be read whole this moment (broken, or a publication holds it).
  bool readable = false;
  // The manifest in use; nothing when none is published or it cannot be read.
  std::optional<PreviewFontManifest> manifest;
  // Each custom font's family as the font file in the snapshot names it.
  CustomFontLabels labels;
  // One sentence ending with a full stop: what is published, or why it cannot
  // be told.
  std::string message;
};

// Finds the container by running `tool` without arguments and reads its
// snapshot with the preview's own reader, under the shared lock and with every
// rule the preview applies. Blocks; no GTK; any thread.
PublishedFonts readPublishedFonts(const std::filesystem::path& tool);

// The same for a known container.
PublishedFonts readPublishedFontsIn(const std::filesystem::path& container);
