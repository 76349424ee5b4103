// Feeds arbitrary bytes to the publisher's input checks, the whole of what it does
// before it touches the disk: nothing may crash; an input that passes must carry
// a manifest that reads back and validates, and only files it names; and the
// manifest reader, given the same input as a current.json, must accept it too
// and read the same manifest (both judge the members they ignore alike).
#include <simdjson.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/preview_file_error.h"
#include "core/preview_font_manifest.h"
#include "core/preview_fonts.h"
#include "publisher/font_publication.h"

namespace {

// Whether a member of the manifest occurs twice in the input object: the
// publisher reads only the last, the manifest reader decodes each in turn, so
// the two may then differ on an earlier one of the wrong type.
bool repeatsAManifestMember(std::string_view text) {
  simdjson::padded_string padded(text);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document document = parser.iterate(padded);
  constexpr std::array<std::string_view, 3> members = {"version", "fonts", "customFonts"};
  std::array<int, members.size()> seen{};
  for (auto field : document.get_object()) {
    const std::string_view key = field.unescaped_key().value();
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (key == members[i] && ++seen[i] > 1) return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::optional<FontPublication> publication;
  try {
    publication.emplace(FontPublication::prepare(Bytes(data, data + size)));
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

  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!repeatsAManifestMember(text) && PreviewFontManifest::decode(text) != manifest) std::abort();
  return 0;
}
