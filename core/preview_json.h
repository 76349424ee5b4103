#pragma once

#include <simdjson.h>

#include <string_view>

// What the manifest reader and the publisher's input reader both ask of JSON
// they do not decode: members of other names are ignored, yet must be
// well-formed JSON, judged the same way on both sides, so that whatever the
// publisher accepts a reader accepts too. Both read with the on-demand JSON
// reader, which checks only what is visited.
namespace PreviewJson {

// The most arrays and objects that may enclose one another in one document,
// counted from its root. Deeper nesting is refused rather than recursed into.
inline constexpr int nestingLimit = 256;

// Whether `token` is one JSON number and nothing else (RFC 8259: an optional
// minus, an integer part without leading zeros, optional fraction and exponent).
// Its size does not matter: 400 digits or 1e400 are numbers all the same.
bool isNumber(std::string_view token) noexcept;

// Reads `value`, an ignored value, to its end and checks that it is well-formed:
// exact atoms, numbers by isNumber, strings with valid escapes, and no array or
// object nested deeper than nestingLimit, counting the `depth` arrays and objects
// that enclose `value` in its document. Copies nothing for strings without
// escapes. Fails with simdjson::simdjson_error (DEPTH_ERROR past the limit).
void skip(simdjson::ondemand::value value, int depth);

}  // namespace PreviewJson
