#pragma once

#include <simdjson.h>

#include <array>
#include <optional>
#include <string>

#include "platform/bytes.h"
#include "publisher/published_font_files.h"

// A publication input as the JSON reader sees it, parsed where it lies: the
// bytes are never copied, and the big base64 strings never become strings of
// their own. Not copyable; keeps referring to `data`, which must outlive it and
// must not be resized meanwhile.
class PublishedFontInput {
 public:
  // Reads the whole document: it must be one well-formed JSON object and nothing
  // else. Every member is checked here except the last of each name the
  // publication decodes: the manifest's are checked by its own decoding, the
  // last `files` by files(). `data` gets the reader's padding as spare capacity
  // (FontPublisher::readInput leaves it; otherwise it is reallocated once).
  // Fails with simdjson::simdjson_error.
  explicit PublishedFontInput(Bytes& data);
  PublishedFontInput(const PublishedFontInput&) = delete;
  PublishedFontInput& operator=(const PublishedFontInput&) = delete;

  // The manifest's members of the input ("version", "fonts", "customFonts"; the
  // last of a repeated name) gathered into a JSON object of their own, for
  // PreviewFontManifest::decode. A member the input lacks is lacking here too.
  const std::string& manifest() const noexcept { return manifest_; }

  // Decodes the last `files` member, each font decoded over its base64 text in
  // `data` (PublishedFontFiles::decode), so the files point into `data`. Once
  // only: the document reads differently afterwards. Fails with
  // simdjson::simdjson_error, NO_SUCH_FIELD when the input has none.
  PublishedFontFiles files();

 private:
  static constexpr std::array<std::string_view, 3> manifestMembers = {"version", "fonts", "customFonts"};

  Bytes& data_;
  simdjson::ondemand::parser parser_;
  simdjson::ondemand::document document_;
  std::string manifest_;
  std::optional<std::size_t> filesPosition_;  // member index of the last `files`
};
