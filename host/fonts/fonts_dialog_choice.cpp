/*
 * Translates between the dialog's picks and published fonts, without state or widgets: one
 * function completes the picks with the families of the added files, the other reduces a manifest
 * to at most one family a group.
 */
#include "host/fonts/fonts_dialog_choice.h"

#include <algorithm>
#include <utility>

#include "core/preview_fonts.h"
#include "host/fonts/font_catalog.h"
#include "host/fonts/font_file.h"

FontChoice fontsDialogChoice(FontChoice picked, const std::vector<std::filesystem::path>& files) {
  auto named = [&picked](const std::string& family) {
    for (const auto* group : {&picked.global, &picked.editor, &picked.code}) {
      if (std::any_of(group->begin(), group->end(),
                      [&](const FontRequest& request) { return sameFamilyName(request.family, family); })) {
        return true;
      }
    }
    return false;
  };
  // Collected apart, then inserted together to keep the files' order: files of A and B with Sans
  // picked give A, B, Sans. Two files of one family make one request, at the first file's weight.
  std::vector<FontRequest> added;
  for (const auto& path : files) {
    const FontFile file = loadFontFile(path);
    const std::string& family = file.info.families.front();
    if (!named(family) && std::none_of(added.begin(), added.end(), [&](const FontRequest& request) {
          return sameFamilyName(request.family, family);
        })) {
      added.push_back(FontRequest{family, file.info.weight});
    }
  }
  picked.global.insert(picked.global.begin(), added.begin(), added.end());
  picked.files = files;
  return picked;
}

FontChoice fontsDialogStart(const PreviewFontManifest& published) {
  FontChoice choice;
  const std::pair<const std::vector<PreviewFont>*, std::vector<FontRequest>*> groups[] = {
      {&published.fonts.global, &choice.global},
      {&published.fonts.editor, &choice.editor},
      {&published.fonts.code, &choice.code}};
  for (const auto& [fonts, requests] : groups) {
    for (const PreviewFont& font : *fonts) {
      // Skips to the first installed family; a group with only custom fonts stays empty, which
      // leaves its box unchecked.
      if (font.family.starts_with(PreviewFonts::customFamilyPrefix)) continue;
      requests->push_back(FontRequest{font.family, font.weight});
      break;
    }
  }
  return choice;
}
