#pragma once

#include <simdjson.h>

#include <string>
#include <vector>

#include "platform/bytes.h"

// One font file of a publication input: the name it gets in the snapshot's fonts
// directory and its bytes. The members are not const so that the bytes (up to
// 64 MiB) move instead of being copied.
struct PublishedFontFile {
  std::string file;
  Bytes data;
};

// The `files` member of a publication input, in input order.
struct PublishedFontFiles {
  std::vector<PublishedFontFile> files;

  // Decodes the value of `files`: an array of objects, each with a string `file`
  // and a string `data` in strict base64 (Base64::decode), decoded straight into
  // its byte buffer. Other members are ignored but must be well-formed
  // (PreviewJson::skip); of a repeated member the last counts. Fails with
  // simdjson::simdjson_error: a missing member (NO_SUCH_FIELD), a null or a
  // value of another type (INCORRECT_TYPE), data that is not strict base64
  // (STRING_ERROR).
  static PublishedFontFiles decode(simdjson::ondemand::value value);
};
