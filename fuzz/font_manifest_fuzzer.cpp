// Feeds arbitrary bytes to the manifest decoder and the validations, as a
// snapshot's current.json or a publication input could: nothing may crash, and
// every decoded manifest must survive encoding and decoding unchanged.
#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "core/preview_file_error.h"
#include "core/preview_font_css.h"
#include "core/preview_fonts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::optional<PreviewFontManifest> manifest;
  try {
    manifest.emplace(PreviewFontManifest::decode(text));
  } catch (const simdjson::simdjson_error&) {
    return 0;
  }

  // Decoded text is UTF-8, so encoding cannot fail, and it must read back the same.
  if (PreviewFontManifest::decode(manifest->encode()) != *manifest) std::abort();

  bool valid = true;
  try {
    PreviewFonts::validate(*manifest);
  } catch (const PreviewFileError&) {
    valid = false;
  }
  if (valid) {
    std::string css = PreviewFontCSS::bodyRule(manifest->fonts);
    for (const auto& font : manifest->customFonts) css += PreviewFontCSS::fontFaceRule(font);
    if (css.find("</") != std::string::npos) std::abort();  // a family must not end the page's style
  }
  for (const auto& font : manifest->customFonts) {
    try {
      PreviewFonts::validate(std::span<const std::uint8_t>(data, size), font);
    } catch (const PreviewFileError&) {
    }
  }
  return 0;
}
