#pragma once

#include <simdjson.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One font file of a publication input: the name it gets in the snapshot's fonts
// directory and its bytes, which lie in the input buffer where their base64 text
// began (see PublishedFontFiles::decode) and live as long as that buffer.
struct PublishedFontFile {
  std::string file;
  std::span<const std::uint8_t> data;
};

// The `files` member of a publication input, in input order.
struct PublishedFontFiles {
  std::vector<PublishedFontFile> files;

  // Decodes the value of `files`: an array of objects, each with a string `file`
  // and a string `data` in strict base64 (Base64::decode). `document` is the
  // buffer the reader is parsing in place: each `data` is decoded into it over
  // its own text, from the first byte after the opening quote (the bytes are
  // shorter than the text, so they never reach the closing quote the reader
  // still needs). Other members are ignored but must be well-formed (PreviewJson::skip);
  // of a repeated member the last counts. Fails with simdjson::simdjson_error:
  // a missing member (NO_SUCH_FIELD), a null or a value of another type
  // (INCORRECT_TYPE), data that is not strict base64 (STRING_ERROR).
  static PublishedFontFiles decode(simdjson::ondemand::value value, std::span<std::uint8_t> document);
};
