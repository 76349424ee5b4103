/*
 * Parses and checks the font names a user gives, throwing FontChoiceError with a translated
 * sentence on refusal. parseFontRequest() splits off the weight and checkFamilyName() tests a
 * family's bytes, independently of each other. Refused text that goes into a message passes
 * through quotedForMessage(), which copes with bytes that are not UTF-8, so a name can be quoted
 * before it is known to be valid.
 */
#include "host/fonts/font_choice.h"

#include <glib.h>
#include <glib/gi18n-lib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "core/preview_fonts.h"
#include "host/formatted_text.h"

namespace {

// A control character below U+0080 as \xNN, one from U+0080 up as \uNNNN: a
// byte that is not UTF-8 (always 0x80 or more, see appendByte) never reads alike.
void appendEscaped(std::string& out, unsigned value) {
  char escape[8];
  std::snprintf(escape, sizeof escape, value < 0x80 ? "\\x%02x" : "\\u%04x", value);
  out += escape;
}

void appendByte(std::string& out, unsigned char byte) {
  char escape[8];
  std::snprintf(escape, sizeof escape, "\\x%02x", byte);
  out += escape;
}

bool isControl(gunichar c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

}  // namespace

// "A:B:700" gives family "A:B" and weight 700, while "A:B" alone is refused because B is taken for
// a weight.
FontRequest parseFontRequest(std::string_view text) {
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return FontRequest{std::string(text), std::nullopt};
  const std::string_view digits = text.substr(colon + 1);
  // from_chars would take a minus sign and stop quietly at the x of "7x"; requiring digits
  // throughout rules out both, and an empty weight too.
  const bool number = !digits.empty() &&
                      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (!number) {
    throw FontChoiceError(formattedText(
        _("The weight in %s is not a number: give a whole number from 1 to 1000 after the last colon."),
        quotedForMessage(text).c_str()));
  }
  std::int64_t weight = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), weight);
  // Too many digits for 64 bits set an error and leave weight at 0; they are reported as out of
  // range, like 0 or 1001.
  if (error != std::errc() || weight < PreviewFonts::minimumWeight || weight > PreviewFonts::maximumWeight) {
    throw FontChoiceError(formattedText(_("The weight in %s is outside 1 to 1000."), quotedForMessage(text).c_str()));
  }
  return FontRequest{std::string(text.substr(0, colon)), weight};
}

void checkFamilyName(std::string_view family) {
  if (family.empty()) throw FontChoiceError(_("A family name is empty."));
  // Tested before the bytes are looked at, so the later messages can quote the whole name. A
  // three-byte character at bytes 39 to 41 moves the cut from 40 back to 39.
  if (family.size() > PreviewFonts::familyByteLimit) {
    // Show only its beginning, cut at a character boundary.
    std::size_t cut = 40;
    while (cut > 0 && (static_cast<unsigned char>(family[cut]) & 0xc0) == 0x80) --cut;
    throw FontChoiceError(formattedText(_("The family name beginning %s is longer than 1024 bytes."),
                                        quotedForMessage(family.substr(0, cut)).c_str()));
  }
  // These scalars are single bytes that occur in no other character, so the
  // bytes tell, before (and whether or not) the text is UTF-8.
  const bool control = std::any_of(family.begin(), family.end(), [](char c) {
    // Where char is signed, a byte from 0x80 up would otherwise count as below 0x20.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
  if (control) {
    throw FontChoiceError(
        formattedText(_("The family name %s holds a control character."), quotedForMessage(family).c_str()));
  }
  if (!g_utf8_validate_len(family.data(), family.size(), nullptr)) {
    throw FontChoiceError(
        formattedText(_("The family name %s is not UTF-8 text."), quotedForMessage(family).c_str()));
  }
}

std::string quotedForMessage(std::string_view text) {
  std::string out = "\"";
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    const gunichar c = g_utf8_get_char_validated(at, end - at);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      appendByte(out, static_cast<unsigned char>(*at));
      // Skipping a single byte lets a valid character right after it still be read as one.
      ++at;
      continue;
    }
    const int length = g_unichar_to_utf8(c, nullptr);
    if (isControl(c)) {
      appendEscaped(out, c);
    } else {
      out.append(at, static_cast<std::size_t>(length));
    }
    at += length;
  }
  out += '"';
  return out;
}
