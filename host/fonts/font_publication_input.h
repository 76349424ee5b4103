#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/preview_font_manifest.h"
#include "host/fonts/font_catalog.h"
#include "host/fonts/font_choice.h"
#include "host/fonts/font_file.h"
#include "platform/bytes.h"

// What ZarnokQuickLookFonts --publish reads on standard input for one font
// choice: the manifest ("version", "fonts", "customFonts") and "files", the bytes
// of every custom font in base64. Built only from a choice that passed every
// rule and limit the publisher applies, so that a refusal is told, with its
// reason, before the publisher runs. Immutable; copies share the font bytes.
class FontPublicationInput {
 public:
  // A custom font of the manifest and where it came from.
  struct CustomFont {
    CachedPreviewFont font;
    std::string familyInside;      // the family name the font gives itself
    std::filesystem::path source;  // the file the user chose
    std::shared_ptr<const Bytes> bytes;
  };

  // The empty set: no families, no custom fonts (previews use their defaults).
  FontPublicationInput();

  const PreviewFontManifest& manifest() const noexcept { return manifest_; }
  // One per distinct file, in the order of the manifest's customFonts.
  const std::vector<CustomFont>& customFonts() const noexcept { return customFonts_; }

  // The number of bytes write() hands over, computed without encoding.
  std::int64_t size() const noexcept;

  // Hands the whole input to `sink` in pieces of at most 64 KiB, encoding the
  // fonts a piece at a time, so that the base64 text of the fonts never exists
  // whole. Stops early when `sink` returns false. Returns whether it got to the
  // end.
  bool write(const std::function<bool(std::string_view)>& sink) const;

 private:
  FontPublicationInput(PreviewFontManifest manifest, std::vector<CustomFont> customFonts);

  friend FontPublicationInput composeFontPublicationInput(const FontChoice&, const std::vector<FontFile>&,
                                                          const FontCatalog&);

  PreviewFontManifest manifest_;
  std::string manifestJson_;  // manifest_ encoded, compact
  std::vector<CustomFont> customFonts_;
};

// Checks the choice and builds its input: each family name is checked
// (checkFamilyName), each file read and checked (loadFontFile), each family
// resolved (composeFontPublicationInput). Throws FontChoiceError, one sentence
// naming the first thing at fault. Family names are checked before any file is
// read.
FontPublicationInput buildFontPublicationInput(const FontChoice& choice, const FontCatalog& catalog);

// The input for the groups of `choice` with `files`, the fonts of choice.files
// already loaded (choice.files itself is not read). Each group's families, in
// order, become entries of the manifest:
// - a family that one or more of the files have (compared as sameFamilyName,
//   against every family name inside each file) takes precedence over an
//   installed family of that name: it becomes one entry per such file, each at
//   the file's own weight, the file nearest the requested weight first (the
//   first entry sets the group's weight; ties keep the order of the files);
// - any other family must be installed (the catalog's spelling is used) and
//   keeps the requested weight, defaultFontWeight when none was given.
// The same file given twice is one custom font. Every file must be used by some
// group, since a published custom font must be named by one. Throws
// FontChoiceError for a bad family name, an unknown family, an unused file, and
// each limit of the publisher: 96 distinct files, 64 MiB a file, 128 MiB in all,
// 32 entries a group (after the expansion above), 128 KiB of manifest.
FontPublicationInput composeFontPublicationInput(const FontChoice& choice, const std::vector<FontFile>& files,
                                                 const FontCatalog& catalog);
