#include "core/preview_fonts.h"

// Until published fonts are read, every preview uses the default fonts.
PreviewFontSnapshot PreviewFonts::load(const PreviewCancellation&) noexcept { return {}; }
