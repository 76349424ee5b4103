#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The font manifest: which families the preview uses for the document, for editor
// text and for code, and which custom font files a snapshot carries. It is the
// JSON text of a snapshot's current.json. Immutable values, built member by member
// in the order below and compared member by member.

// One entry of a font group.
struct PreviewFont {
  const std::string family;  // a CSS font-family name
  const std::int64_t weight;  // a CSS font weight

  friend bool operator==(const PreviewFont&, const PreviewFont&) = default;
};

// The three font groups, each in the order its families are tried.
struct PreviewFontGroups {
  const std::vector<PreviewFont> global;  // the whole document
  const std::vector<PreviewFont> editor;  // editor text
  const std::vector<PreviewFont> code;    // code

  friend bool operator==(const PreviewFontGroups&, const PreviewFontGroups&) = default;
};

// One custom font file of a snapshot, stored content-addressed.
struct CachedPreviewFont {
  const std::string family;  // "ZarnokCustomFont-" followed by sha256
  const std::int64_t weight;  // the weight this file provides
  const std::string file;    // sha256 followed by ".ttf" or ".otf"
  const std::string sha256;  // 64 lower-case hexadecimal digits of the file's digest
  const std::int64_t size;   // the file's length in bytes

  friend bool operator==(const CachedPreviewFont&, const CachedPreviewFont&) = default;
};

struct PreviewFontManifest {
  const std::int64_t version;  // the only accepted value is PreviewFontManifest::currentVersion
  const PreviewFontGroups fonts;
  const std::vector<CachedPreviewFont> customFonts;  // in the order their CSS rules are emitted

  static constexpr std::int64_t currentVersion = 1;

  // Decodes one JSON object. Every member of every object is required and must
  // have its JSON type (text as strings, integers as whole numbers in the signed
  // 64-bit range, lists as arrays; null is refused); members of other names are
  // ignored (checked by PreviewJson::skip: any number, bounded nesting), and of a
  // repeated name the last one counts. The whole text must be well-formed JSON
  // in UTF-8. Fails with the JSON reader's error
  // (simdjson::simdjson_error), never with PreviewFileError. Decoding does not
  // validate: see PreviewFonts::validate.
  static PreviewFontManifest decode(std::string_view json);

  // Compact JSON with the members in declaration order. Fails with the JSON
  // writer's error (nlohmann::json::exception) when a text is not UTF-8.
  std::string encode() const;

  friend bool operator==(const PreviewFontManifest&, const PreviewFontManifest&) = default;
};
