/*
 * Checks that known MIME types map to their canonical name or a named constant, and that unknown,
 * malformed or path-like input falls back to genericData.
 */
#include "platform/uniform_type.h"

#include <gtest/gtest.h>

namespace {

TEST(UniformTypeTest, TypesTheDatabaseKnowsAndTheRest) {
  struct Case {
    const char* mimeType;
    std::string_view expected;
  };
  const Case cases[] = {
      {"image/png", "image/png"},
      {"image/pjpeg", "image/jpeg"},  // an alias, resolved
      {"font/woff2", "font/woff2"},
      {"font/ttf", "font/ttf"},
      {"text/html", UniformType::html},
      {"application/x-zarnok-no-such-type", UniformType::genericData},
      {"image", UniformType::genericData},
      {"../../mime/packages/freedesktop.org", UniformType::genericData},
      {"image/../png", UniformType::genericData},
      {"", UniformType::genericData},
  };
  for (const Case& c : cases) EXPECT_EQ(UniformType::forMimeType(c.mimeType), c.expected) << c.mimeType;
  // The length of 11 keeps the NUL and the x (9 + 1 + 1); cut at the NUL, the name would be a
  // known type.
  EXPECT_EQ(UniformType::forMimeType(std::string_view("image/png\0x", 11)), UniformType::genericData);
}

}  // namespace
