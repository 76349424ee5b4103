/*
 * Pins down Base64::decode on short texts: known pairs, a list of malformed texts, and round trips
 * through Base64::encode. Decoding answers with an optional, so each test that reads the bytes
 * first asserts that there are some.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/base64.h"

namespace {

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

}  // namespace

TEST(Base64DecodeTest, DecodesTheStandardAlphabetWithPadding) {
  const struct {
    std::string_view text;
    std::string_view decoded;
  } cases[] = {
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      {"+/+/", "\xfb\xff\xbf"},
  };
  // In the last pair + and / are the sextets 62 and 63, so the 24 bits regroup into the bytes fb
  // ff bf.
  for (const auto& c : cases) {
    const auto decoded = Base64::decode(c.text);
    ASSERT_TRUE(decoded.has_value()) << c.text;
    EXPECT_EQ(*decoded, bytes(c.decoded)) << c.text;
  }
}

TEST(Base64DecodeTest, RefusesAnythingButStrictBase64) {
  // The last entry states its length so that the zero byte belongs to the text; without it the
  // text would be just Zm9, refused for its length instead.
  const std::string_view refused[] = {
           "Zg",          // no padding
           "Zg=",         // short padding
           "Zm9",         // not a multiple of four
           "Zg===",       // too much padding
           "====",        // padding only
           "Z===",        // three padding characters
           "Zg==Zg==",    // padding inside
           "Zm=v",        // padding before a character
           "Zm9v\n",      // a line break
           "Zm9v\r\nYmFy",
           "Zm 9v",       // a space
           "Zm9-",        // URL alphabet
           "Zm9_",
           "Zm9\x80",     // a byte outside ASCII
           std::string_view("Zm9\0", 4),
  };
  for (std::string_view text : refused) {
    EXPECT_FALSE(Base64::decode(text).has_value()) << text;
  }
}

TEST(Base64DecodeTest, RoundTripsEveryLengthAndEveryByte) {
  std::mt19937 random(7);
  // Consecutive lengths pass through all three remainders modulo 3, and so through no, two and one
  // padding characters. The fixed seed repeats the same data on every run.
  for (std::size_t length = 0; length < 300; ++length) {
    Bytes data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const auto decoded = Base64::decode(Base64::encode(data));
    ASSERT_TRUE(decoded.has_value()) << length;
    EXPECT_EQ(*decoded, data) << length;
  }
}

TEST(Base64DecodeTest, RefusesABadCharacterAtAnyPosition) {
  // Thirty bytes encode to 40 characters without padding, so every position tried holds a data
  // character.
  const std::string good = Base64::encode(Bytes(30, 0x5a));
  for (std::size_t i = 0; i < good.size(); ++i) {
    std::string bad = good;
    bad[i] = '.';
    EXPECT_FALSE(Base64::decode(bad).has_value()) << i;
  }
}
