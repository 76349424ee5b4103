/*
 * Escapes a path in one pass, byte by byte, with no notion of characters.
 */
#include "platform/percent_encoding.h"

std::string PercentEncoding::encodePath(std::string_view bytes) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string encoded;
  encoded.reserve(bytes.size());
  for (const char c : bytes) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      encoded += c;
    } else {
      // Where char is signed, 0xE9 would be negative and index outside `hex`; unsigned, it gives
      // "%E9".
      const auto byte = static_cast<unsigned char>(c);
      encoded += '%';
      encoded += hex[byte >> 4];
      encoded += hex[byte & 0xF];
    }
  }
  return encoded;
}
