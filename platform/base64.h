#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/bytes.h"

namespace Base64 {

// Standard alphabet, padded, no line breaks. A long input may be encoded in
// pieces whose lengths are multiples of three: their texts joined are the text of
// the whole.
std::string encode(std::span<const std::uint8_t> data);

// The bytes that `text` encodes in the standard alphabet (RFC 4648, section 4).
// Strict: the length must be a multiple of four, "=" may only pad the last group
// (one or two of them), and no other character is accepted, line breaks and
// spaces included. Nothing when `text` breaks any of these rules.
std::optional<Bytes> decode(std::string_view text);

// The same, written to `out`, which has room for text.size() / 4 * 3 bytes and
// either is text.data() itself (decoding in place: every group of four
// characters is read before its three bytes are written, and those land at or
// before it) or does not overlap `text`. Returns how many bytes were written.
// When `text` is refused, `out` holds some bytes of the attempt, and in place
// `text` is spoilt.
std::optional<std::size_t> decode(std::string_view text, std::uint8_t* out);

}  // namespace Base64
