// Reading "FAMILY[:WEIGHT]", the family rules of the published list, and the
// quoting that keeps names from outside harmless in a message.
#include "host/fonts/font_choice.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

// Gives the sentence of a refusal, or nullopt when the action was accepted, so that one comparison
// covers both outcomes. An exception of another type is not caught here and fails the test.
std::optional<std::string> refusal(const std::function<void()>& action) {
  try {
    action();
    return std::nullopt;
  } catch (const FontChoiceError& error) {
    return error.what();
  }
}

// `count` euro signs, three bytes each in UTF-8.
std::string euros(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "\xe2\x82\xac";
  return text;
}

}  // namespace

TEST(FontChoice, ReadsFamilyAndWeight) {
  struct Case {
    const char* text;
    FontRequest expected;
  };
  // Without a colon the weight stays nullopt and is not filled in with a default. Leading zeros
  // are read as decimal, so 0400 is 400, and 1 and 1000 are the accepted ends of the range.
  const Case cases[] = {
      {"DejaVu Sans", {"DejaVu Sans", std::nullopt}},
      {"DejaVu Sans:700", {"DejaVu Sans", 700}},
      {"A:1", {"A", 1}},
      {"A:1000", {"A", 1000}},
      {"A:0400", {"A", 400}},
      // Split at the last colon: a family may hold one when a weight follows.
      {"Odd:Name:300", {"Odd:Name", 300}},
  };
  for (const Case& c : cases) EXPECT_EQ(parseFontRequest(c.text), c.expected) << c.text;
}

TEST(FontChoice, RefusesWeightsThatAreNotOneToAThousand) {
  struct Case {
    const char* text;
    const char* sentence;
  };
  // Two different refusals: text that is not purely digits is no number, and digits are then held
  // to the range. The long run of nines would overflow a 64-bit integer, yet it has to be reported
  // as out of range. A sign, a space or an exponent makes it no number, so +400 is refused
  // although 400 would fit.
  const Case cases[] = {
      {"A:0", "The weight in \"A:0\" is outside 1 to 1000."},
      {"A:1001", "The weight in \"A:1001\" is outside 1 to 1000."},
      {"A:99999999999999999999999", "The weight in \"A:99999999999999999999999\" is outside 1 to 1000."},
      {"A:bold",
       "The weight in \"A:bold\" is not a number: give a whole number from 1 to 1000 after the last colon."},
      {"A:",
       "The weight in \"A:\" is not a number: give a whole number from 1 to 1000 after the last colon."},
      {"A:-5",
       "The weight in \"A:-5\" is not a number: give a whole number from 1 to 1000 after the last colon."},
      {"A:+400",
       "The weight in \"A:+400\" is not a number: give a whole number from 1 to 1000 after the last colon."},
      {"A: 400",
       "The weight in \"A: 400\" is not a number: give a whole number from 1 to 1000 after the last colon."},
      {"A:4e2",
       "The weight in \"A:4e2\" is not a number: give a whole number from 1 to 1000 after the last colon."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] { parseFontRequest(c.text); }), std::optional<std::string>(c.sentence)) << c.text;
  }
}

// The control characters refused here are bytes below 20 hexadecimal and 7F. U+0085, a control
// character beyond ASCII, is accepted in a name, while quoting for a message escapes its neighbour
// U+009B.
TEST(FontChoice, FamilyNamesFollowTheRulesOfThePublishedList) {
  struct Case {
    // A std::string because one case holds a NUL. Its explicit length of 8 counts three letters,
    // the NUL and four letters; without it the text would end at "Nul".
    std::string family;
    std::optional<std::string> sentence;  // nothing: accepted
  };
  // The limit counts bytes, not characters: 341 euro signs make 1023 bytes and the letter brings
  // them to 1024, which passes, while 342 make 1026. The refusal quotes up to 40 bytes and cuts
  // between characters: 40 letters, but 13 euro signs, as these take 39 bytes and a fourteenth
  // would need 42.
  const Case cases[] = {
      {"DejaVu Sans", std::nullopt},
      {std::string(1024, 'a'), std::nullopt},
      {euros(341) + "a", std::nullopt},  // 1024 bytes
      {euros(342), "The family name beginning \"" + euros(13) + "\" is longer than 1024 bytes."},
      {"Quote \" and \\ and <b> and \xc2\x85", std::nullopt},
      {"", "A family name is empty."},
      {std::string(1025, 'a'),
       "The family name beginning \"" + std::string(40, 'a') + "\" is longer than 1024 bytes."},
      {"Tab\there", "The family name \"Tab\\x09here\" holds a control character."},
      {"Line\nfeed", "The family name \"Line\\x0afeed\" holds a control character."},
      {"Delete\x7f", "The family name \"Delete\\x7f\" holds a control character."},
      {std::string("Nul\0here", 8), "The family name \"Nul\\x00here\" holds a control character."},
      {"Latin-1 \xe9t\xe9", "The family name \"Latin-1 \\xe9t\\xe9\" is not UTF-8 text."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(refusal([&] { checkFamilyName(c.family); }), c.sentence) << c.family;
  }
}

// Printable UTF-8 passes unchanged, so accents stay readable. ASCII controls and bytes that are
// not valid UTF-8 are escaped one byte at a time with two hexadecimal digits, whereas a control
// character that takes two bytes is escaped once, by its code point with four digits. The last
// case has two of a euro sign's three bytes and so gives two escapes.
TEST(FontChoice, QuotingKeepsNamesOnOneLineAndOffTheTerminal) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const Case cases[] = {
      {"DejaVu Sans", "\"DejaVu Sans\""},
      {"Caf\xc3\xa9 \xe2\x82\xac", "\"Caf\xc3\xa9 \xe2\x82\xac\""},
      {"a\nb\rc", "\"a\\x0ab\\x0dc\""},
      {"\x1b[31mred", "\"\\x1b[31mred\""},
      {"C1 \xc2\x9b control", "\"C1 \\u009b control\""},  // CSI in some terminals
      {"bad \xff byte", "\"bad \\xff byte\""},
      {"cut \xe2\x82", "\"cut \\xe2\\x82\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quotedForMessage(c.text), c.quoted) << c.text;
}
