#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace PercentDecoding {

// `text` with every "%XX" escape (two hexadecimal digits, either case) replaced by
// its byte. Nothing when an escape is malformed ("%", "%4", "%ZZ") or when the
// result is not valid UTF-8. Every other character is kept as it is.
std::optional<std::string> decode(std::string_view text);

// The same without the UTF-8 check: bytes, for file names, which need not be
// UTF-8. Nothing only when an escape is malformed.
std::optional<std::string> decodeBytes(std::string_view text);

}  // namespace PercentDecoding
