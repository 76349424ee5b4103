#pragma once

#include <filesystem>
#include <vector>

#include "core/preview_font_manifest.h"
#include "host/fonts/font_choice.h"

// What the "Fonts" dialog publishes: the families picked for each group from
// the font chooser, and the font files added. A file's own family goes first in
// the global group unless a group names it already, so that every file added is
// used. Reads each file (loadFontFile); throws FontChoiceError naming a file
// that cannot be used. Any thread.
FontChoice fontsDialogChoice(FontChoice picked, const std::vector<std::filesystem::path>& files);

// What the dialog starts from: the families published now, the first installed
// family of each group with its weight. Custom fonts are left out, as their
// files are not known any more: the dialog's status tells what is published.
FontChoice fontsDialogStart(const PreviewFontManifest& published);
