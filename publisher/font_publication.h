#pragma once

#include <string>
#include <vector>

#include "platform/bytes.h"
#include "publisher/published_font_files.h"

// A publication input that passed every check, ready to be written: what the
// publisher holds before it touches the disk. It keeps the input buffer, in
// which the fonts were decoded where their base64 text stood, so that a
// publication needs little more memory than its input. Movable (the files keep
// pointing into the same buffer), not copyable.
class FontPublication {
 public:
  // Decodes and checks a publication input, in this order: its size
  // (FontPublisher::inputLimit), the manifest (decoding, PreviewFonts::validate,
  // re-encoded size), then `files` (decoding, count, no name twice, each named by
  // a custom font, the byte total, PreviewFonts::validate of each file's bytes,
  // and every custom font file given). Touches no file. Fails with
  // PreviewFileError, the JSON reader's error (simdjson::simdjson_error) or the
  // JSON writer's error.
  static FontPublication prepare(Bytes input);

  FontPublication(FontPublication&&) noexcept = default;
  FontPublication& operator=(FontPublication&&) noexcept = default;
  FontPublication(const FontPublication&) = delete;
  FontPublication& operator=(const FontPublication&) = delete;

  // The manifest as it is re-encoded for current.json (compact JSON).
  std::string manifest;
  // Every file the manifest names, once each, in input order, its bytes checked
  // against the manifest entry that names it; they lie in the kept input.
  std::vector<PublishedFontFile> files;

 private:
  explicit FontPublication(Bytes input) noexcept : input_(std::move(input)) {}

  Bytes input_;
};
