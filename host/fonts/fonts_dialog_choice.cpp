#include "host/fonts/fonts_dialog_choice.h"

#include <algorithm>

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
