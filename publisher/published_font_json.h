#pragma once

#include <simdjson.h>

#include <string_view>

// Helpers of the publication input's reader, which reads with the on-demand
// JSON reader where the input lies.
namespace PublishedFontJson {

// The text of a string value as it stands in the input, between its quotes, its
// escapes not undone. Points into the document. Leaves the value unread, for
// string() to read after. Fails with
// simdjson::simdjson_error (INCORRECT_TYPE when not a string).
std::string_view rawString(simdjson::ondemand::value value);

// The text of a string value with its escapes undone, without copying when it
// has none (rawString). Reads the value, so the reader checks what follows it.
// Valid until the reader moves on. Fails with
// simdjson::simdjson_error (INCORRECT_TYPE when not a string).
std::string_view string(simdjson::ondemand::value value);

// Fails with simdjson::simdjson_error when `error` is not SUCCESS.
inline void require(simdjson::error_code error) {
  if (error != simdjson::SUCCESS) throw simdjson::simdjson_error(error);
}

}  // namespace PublishedFontJson
