#pragma once

#include <simdjson.h>

#include <string_view>

// Helpers of the publication input's reader. The input is read with the
// on-demand JSON reader, which checks only what is visited; these make sure
// every part of the document is well-formed all the same.
namespace PublishedFontJson {

// Visits `value` and everything inside it, checking that it is well-formed JSON.
// Fails with simdjson::simdjson_error.
void check(simdjson::ondemand::value value);

// The text of a string value as it stands in the input, between its quotes and
// with its escapes undone, without copying when it has no escapes (the usual
// case for base64, whose alphabet needs none; a writer that escapes "/" as "\/"
// costs one copy into the reader's buffer). Valid until the reader moves on.
// Fails with simdjson::simdjson_error (INCORRECT_TYPE when not a string).
std::string_view string(simdjson::ondemand::value value);

// Fails with simdjson::simdjson_error when `error` is not SUCCESS.
inline void require(simdjson::error_code error) {
  if (error != simdjson::SUCCESS) throw simdjson::simdjson_error(error);
}

}  // namespace PublishedFontJson
