#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Strict text decoding to UTF-8, over ICU. Bytes that are not valid in the named
// encoding (ill-formed sequences, a dangling final byte, an unpaired surrogate)
// give no text at all: nothing is ever replaced. A byte-order mark is not looked
// for here; a leading U+FEFF is kept as a character.
namespace TextDecoding {

enum class Encoding { utf8, utf16LittleEndian, utf16BigEndian };

// The text of `bytes` in `encoding`, re-encoded as UTF-8; nothing when invalid.
std::optional<std::string> decode(std::span<const std::uint8_t> bytes, Encoding encoding);

// Whether `text` is well-formed UTF-8 (no overlong forms, no surrogates, nothing
// above U+10FFFF).
bool isValidUtf8(std::string_view text) noexcept;

}  // namespace TextDecoding
