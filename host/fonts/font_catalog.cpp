#include "host/fonts/font_catalog.h"

#include <fontconfig/fontconfig.h>

#include <memory>

#include "platform/ascii.h"

namespace {

struct PatternDeleter {
  void operator()(FcPattern* pattern) const noexcept { FcPatternDestroy(pattern); }
};
struct ObjectSetDeleter {
  void operator()(FcObjectSet* objects) const noexcept { FcObjectSetDestroy(objects); }
};
struct FontSetDeleter {
  void operator()(FcFontSet* fonts) const noexcept { FcFontSetDestroy(fonts); }
};

// fontconfig's generic families, which no font carries as its own name, and
// the CSS generic family each is.
struct GenericFamily {
  std::string_view name;
  std::string_view css;
};
constexpr GenericFamily genericFamilies[] = {
    {"sans-serif", "sans-serif"}, {"sans", "sans-serif"}, {"serif", "serif"},
    {"monospace", "monospace"},   {"mono", "monospace"},
};

}  // namespace

bool sameFamilyName(std::string_view a, std::string_view b) noexcept {
  std::size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && a[i] == ' ') ++i;
    while (j < b.size() && b[j] == ' ') ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (Ascii::lower(a[i]) != Ascii::lower(b[j])) return false;
    ++i;
    ++j;
  }
}

std::optional<std::string> FontconfigCatalog::installedFamily(std::string_view family) const {
  // fontconfig takes C strings: a name with a NUL in it names nothing installed.
  const std::string name(family);
  if (name.find('\0') != std::string::npos) return std::nullopt;
  for (const auto& generic : genericFamilies) {
    if (sameFamilyName(name, generic.name)) return std::string(generic.css);
  }

  std::unique_ptr<FcPattern, PatternDeleter> pattern(FcPatternCreate());
  std::unique_ptr<FcObjectSet, ObjectSetDeleter> objects(FcObjectSetBuild(FC_FAMILY, nullptr));
  if (!pattern || !objects) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  // A null configuration is fontconfig's default one, loaded on first use.
  std::unique_ptr<FcFontSet, FontSetDeleter> fonts(FcFontList(nullptr, pattern.get(), objects.get()));
  if (!fonts) return std::nullopt;

  // A font may carry several family names (localized, or a wider and a narrower
  // family); the listing matched one of them, which is the one to give back.
  for (int i = 0; i < fonts->nfont; ++i) {
    FcChar8* value = nullptr;
    for (int n = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, n, &value) == FcResultMatch; ++n) {
      const std::string candidate(reinterpret_cast<const char*>(value));
      if (sameFamilyName(candidate, name)) return candidate;
    }
  }
  // fontconfig's comparison is wider than ours (it folds case beyond ASCII): a
  // font it listed has the family under the name as given, which the preview's
  // engine resolves through fontconfig the same way.
  if (fonts->nfont > 0) return name;
  return std::nullopt;
}
