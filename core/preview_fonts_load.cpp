#include "core/preview_fonts.h"

PreviewFontSnapshot PreviewFonts::load(const std::optional<std::filesystem::path>& container,
                                       const PreviewCancellation& cancellation) noexcept {
  if (!container) return {};
  try {
    return read(*container, cancellation);
  } catch (...) {
    // Fonts are an embellishment: any failure, cancellation included, leaves the
    // preview with its default fonts. The caller checks cancellation itself.
    return {};
  }
}

PreviewFontSnapshot PreviewFonts::load(const PreviewCancellation& cancellation) noexcept {
  return load(container(), cancellation);
}
