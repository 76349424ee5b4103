#pragma once

#include "core/preview_cancellation.h"
#include "core/preview_font_snapshot.h"

// Operations on the user's published fonts.
namespace PreviewFonts {

// The fonts published in the shared container, read anew; the empty snapshot when
// there are none or anything about them is wrong. Never fails.
PreviewFontSnapshot load(const PreviewCancellation& cancellation) noexcept;

}  // namespace PreviewFonts
