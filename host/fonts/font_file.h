#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "host/fonts/font_file_info.h"
#include "platform/bytes.h"

// A font file the user chose, read whole and checked the way the publisher will
// check it, so that a refusal can be told before the publisher runs.
struct FontFile {
  std::filesystem::path source;        // as the user named it
  std::string extension;               // ".ttf" or ".otf", in lower case
  std::string sha256;                  // 64 lower-case hexadecimal digits of the bytes
  std::shared_ptr<const Bytes> bytes;  // shared: copies of a choice do not copy fonts
  FontFileInfo info;
};

// Reads and checks the file at `path`: a regular file (symbolic links followed)
// named .ttf or .otf in any letter case, of at most PreviewFonts::fileLimit
// bytes, beginning with the signature its extension promises (00 01 00 00 or
// "true" for .ttf, "OTTO" for .otf), that FreeType opens as a font with a family
// name. Throws FontChoiceError naming the file and what is wrong with it. Closes
// what it opens on every path.
FontFile loadFontFile(const std::filesystem::path& path);
