#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/base64.h"

// Long texts take the decoder's wide path, which checks and decodes many
// characters at once; these make sure it refuses and decodes exactly as the
// short path does, wherever in a block a character falls.

TEST(Base64DecodeLongTest, RefusesEveryByteOutsideTheAlphabetAtEveryPositionOfALongText) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string good = Base64::encode(Bytes(3 * 40, 0x5a));  // 160 characters, no padding
  ASSERT_TRUE(Base64::decode(good).has_value());
  for (std::size_t i = 0; i < good.size() - 4; ++i) {
    for (int c = 0; c < 256; ++c) {
      std::string text = good;
      text[i] = static_cast<char>(c);
      const bool inAlphabet = alphabet.find(static_cast<char>(c)) != std::string::npos;
      EXPECT_EQ(Base64::decode(text).has_value(), inAlphabet) << "position " << i << ", byte " << c;
    }
  }
}

TEST(Base64DecodeLongTest, DecodesEveryCharacterAtEveryPositionOfALongText) {
  std::mt19937 random(11);
  for (std::size_t length = 100; length < 400; length += 7) {
    Bytes data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    const auto decoded = Base64::decode(Base64::encode(data));
    ASSERT_TRUE(decoded.has_value()) << length;
    EXPECT_EQ(*decoded, data) << length;
  }
  // Every sextet in every lane of a block.
  Bytes all;
  for (int round = 0; round < 4; ++round) {
    for (int value = 0; value < 256; ++value) all.push_back(static_cast<std::uint8_t>(value * (2 * round + 1)));
  }
  EXPECT_EQ(Base64::decode(Base64::encode(all)), all);
}

TEST(Base64DecodeLongTest, DecodesAFontSizedTextAcrossItsSlices) {
  Bytes data(3 * 100000 + 2);
  std::mt19937 random(5);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  std::string text = Base64::encode(data);
  EXPECT_EQ(Base64::decode(text), data);
  text[text.size() / 2] = '\n';
  EXPECT_FALSE(Base64::decode(text).has_value());
}

TEST(Base64DecodeLongTest, DecodesInPlaceAsIntoFreshMemory) {
  // Every length up to well past one wide step, so that each lane's bytes are
  // written over text that has already been read, and never over text that has not.
  std::mt19937 random(13);
  for (std::size_t length = 0; length < 700; ++length) {
    Bytes data(length);
    for (auto& b : data) b = static_cast<std::uint8_t>(random());
    std::string text = Base64::encode(data);
    const auto size = Base64::decode(text, reinterpret_cast<std::uint8_t*>(text.data()));
    ASSERT_EQ(size, data.size()) << length;
    EXPECT_EQ(Bytes(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(*size)), data) << length;
  }
}

TEST(Base64DecodeLongTest, RefusesInPlaceWhereverTheBadCharacterStands) {
  const std::string good = Base64::encode(Bytes(3 * 60 + 1, 0xa5));  // ends in "=="
  for (std::size_t i = 0; i < good.size() - 2; ++i) {
    std::string text = good;
    text[i] = '*';
    EXPECT_FALSE(Base64::decode(text, reinterpret_cast<std::uint8_t*>(text.data())).has_value()) << i;
  }
}
