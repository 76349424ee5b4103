#include "host/fonts/font_file_info.h"

// fcfreetype.h needs fontconfig.h and FreeType's headers before it.
// clang-format off
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fcfreetype.h>
// clang-format on

#include <limits>
#include <memory>

#include "core/preview_fonts.h"

namespace {

// One FreeType library per reading: FreeType's objects are not to be shared
// between threads, and the Fonts dialog reads files off its main thread.
struct Library {
  FT_Library library = nullptr;
  Library() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~Library() {
    if (library) FT_Done_FreeType(library);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
};

struct FaceDeleter {
  void operator()(FT_Face face) const noexcept { FT_Done_Face(face); }
};
struct PatternDeleter {
  void operator()(FcPattern* pattern) const noexcept { FcPatternDestroy(pattern); }
};

constexpr std::int64_t regularWeight = 400;
constexpr std::int64_t boldWeight = 700;

std::int64_t weightOf(FT_Face face) {
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  if (os2 && os2->version != 0xffff && os2->usWeightClass >= PreviewFonts::minimumWeight &&
      os2->usWeightClass <= PreviewFonts::maximumWeight) {
    return os2->usWeightClass;
  }
  return (face->style_flags & FT_STYLE_FLAG_BOLD) ? boldWeight : regularWeight;
}

// fontconfig rather than FreeType's own family_name: FreeType narrows names
// from the font's UTF-16 to single bytes, while fontconfig decodes them to UTF-8
// and lists each family the font belongs to, as it would if it were installed.
std::vector<std::string> familiesOf(FT_Face face) {
  std::vector<std::string> families;
  std::unique_ptr<FcPattern, PatternDeleter> pattern(FcFreeTypeQueryFace(face, nullptr, 0, nullptr));
  if (!pattern) return families;
  FcChar8* value = nullptr;
  for (int n = 0; FcPatternGetString(pattern.get(), FC_FAMILY, n, &value) == FcResultMatch; ++n) {
    families.emplace_back(reinterpret_cast<const char*>(value));
  }
  return families;
}

}  // namespace

std::optional<FontFileInfo> readFontFileInfo(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<FT_Long>::max())) return std::nullopt;
  Library freetype;
  if (!freetype.library) return std::nullopt;
  FT_Face opened = nullptr;
  if (FT_New_Memory_Face(freetype.library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &opened) !=
      0) {
    return std::nullopt;
  }
  // Declared after the library, so the face is done before it.
  std::unique_ptr<FT_FaceRec_, FaceDeleter> face(opened);
  return FontFileInfo{familiesOf(face.get()), weightOf(face.get())};
}
