/*
 * Fills a ReadingPlaces store past its limit and checks which notes it forgets.
 */
#include <gtest/gtest.h>

#include <string>

#include "host/reading_place.h"

TEST(ReadingPlaces, KeepsTheLastPlaceOfEachNoteUpToTheLimit) {
  ReadingPlaces places;
  EXPECT_FALSE(places.of("/n/a.md"));
  places.remember("/n/a.md", "{\"y\":1}");
  places.remember("/n/b.md", "{\"y\":2}");
  places.remember("/n/a.md", "{\"y\":3}");
  EXPECT_EQ(places.of("/n/a.md"), "{\"y\":3}");
  EXPECT_EQ(places.of("/n/b.md"), "{\"y\":2}");

  // b.md was left longest ago: it goes first, then the oldest of the others.
  for (size_t i = 0; i + 1 < ReadingPlaces::limit; ++i) places.remember("/n/" + std::to_string(i), "{}");
  // With a.md, b.md and limit - 1 numbered notes, limit + 1 were remembered, so one had to go.
  EXPECT_FALSE(places.of("/n/b.md"));
  EXPECT_EQ(places.of("/n/a.md"), "{\"y\":3}");
  // Looking a.md up did not renew it: it is still the oldest.
  places.remember("/n/new", "{}");
  EXPECT_FALSE(places.of("/n/a.md"));
  EXPECT_TRUE(places.of("/n/0"));
  EXPECT_TRUE(places.of("/n/new"));
}
