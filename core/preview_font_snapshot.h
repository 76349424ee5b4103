#pragma once

#include <string>

#include "core/preview_attachment.h"

// The published fonts of one preview: CSS for the page's font properties and
// @font-face rules, and the font files the CSS refers to by "cid:" name.
struct PreviewFontSnapshot {
  std::string css;
  PreviewAttachments resources;
};
