#pragma once

#include <filesystem>
#include <vector>

#include "host/fonts/font_choice.h"

// What the "Fonts" dialog publishes: the families picked for each group from
// the font chooser, and the font files added. A file's own family goes first in
// the global group unless a group names it already, so that every file added is
// used. Reads each file (loadFontFile); throws FontChoiceError naming a file
// that cannot be used. Any thread.
FontChoice fontsDialogChoice(FontChoice picked, const std::vector<std::filesystem::path>& files);
