// Feeds arbitrary bytes to the publisher's input checks, the whole of what it does
// before it touches the disk: nothing may crash, and an input that passes must
// carry a manifest that reads back and validates, and only files it names.
#include <simdjson.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "core/preview_file_error.h"
#include "core/preview_font_manifest.h"
#include "core/preview_fonts.h"
#include "publisher/font_publication.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes input(data, data + size);
  std::optional<FontPublication> publication;
  try {
    publication.emplace(FontPublication::prepare(input));
  } catch (const PreviewFileError&) {
    return 0;
  } catch (const simdjson::simdjson_error&) {
    return 0;
  } catch (const nlohmann::json::exception&) {
    return 0;
  }

  const PreviewFontManifest manifest = PreviewFontManifest::decode(publication->manifest);
  PreviewFonts::validate(manifest);  // throws, and so fails the run, if the checks let a bad one through
  for (const auto& file : publication->files) {
    bool named = false;
    for (const auto& font : manifest.customFonts) {
      if (font.file == file.file) {
        PreviewFonts::validate(file.data, font);
        named = true;
      }
    }
    if (!named) std::abort();
  }
  return 0;
}
