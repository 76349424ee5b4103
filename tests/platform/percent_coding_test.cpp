/*
 * Checks percent coding of paths in both directions, the refusal of malformed escapes, and
 * ASCII-only case folding. Paths are treated as raw bytes, so they need not be valid UTF-8.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/ascii.h"
#include "platform/percent_decoding.h"
#include "platform/percent_encoding.h"

TEST(PercentCoding, PathsTravelAsBytesAndComeBack) {
  struct Case {
    std::string bytes;
    std::string encoded;
  };
  // The slash stays as it is while the colon is escaped. The last entry gives its length to keep
  // the leading zero byte.
  const Case cases[] = {
      {"/notes/a.md", "/notes/a.md"},
      {"/my notes/#1 100%?.md", "/my%20notes/%231%20100%25%3F.md"},
      {"/caf\xc3\xa9/\xe9.md", "/caf%C3%A9/%E9.md"},
      {"A-Z_a~z.0", "A-Z_a~z.0"},
      {std::string("\0:\xff", 3), "%00%3A%FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentEncoding::encodePath(c.bytes), c.encoded) << c.bytes;
    EXPECT_EQ(PercentDecoding::decodeBytes(c.encoded), c.bytes) << c.encoded;
  }
}

TEST(PercentCoding, DecodingRefusesMalformedEscapesAndTextCheckedAsUtf8) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
    std::optional<std::string> utf8;
  };
  // The lone byte e9 separates the two decoders: decodeBytes returns it, decode refuses it as
  // invalid UTF-8.
  const Case cases[] = {
      {"a%20b", "a b", "a b"},
      {"%e9", "\xe9", std::nullopt},
      {"%C3%A9", "\xc3\xa9", "\xc3\xa9"},
      {"100%", std::nullopt, std::nullopt},
      {"%4", std::nullopt, std::nullopt},
      {"%zz", std::nullopt, std::nullopt},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PercentDecoding::decodeBytes(c.text), c.bytes) << c.text;
    EXPECT_EQ(PercentDecoding::decode(c.text), c.utf8) << c.text;
  }
}

TEST(Ascii, CaseIsFoldedForAsciiLettersOnly) {
  EXPECT_EQ(Ascii::lowered("README.MD \xc3\x89t\xc3\xa9 [Z]"), "readme.md \xc3\x89t\xc3\xa9 [z]");
  EXPECT_TRUE(Ascii::equalFolded("Content-Type", "content-TYPE"));
  EXPECT_FALSE(Ascii::equalFolded("Content-Type", "Content-Typ"));
  // These two differ only in bit 0x20, just as A and a do, so folding by that bit alone would
  // wrongly equate them.
  EXPECT_FALSE(Ascii::equalFolded("@", "`"));
  EXPECT_TRUE(Ascii::startsWithFolded("MailTo:a@b", "mailto:"));
  // The text is shorter than the prefix.
  EXPECT_FALSE(Ascii::startsWithFolded("mail", "mailto:"));
}
