// The pictures kept between renders: found by their key, bounded by their bytes,
// the least recently used going first.
#include "extension/picture_cache.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Drives PictureCache through keep and find, then reads size and bytes to show that entries and
// byte total stay in step. The helper builds a payload of an exact length, so a test can bring the
// total just under, up to or over the capacity.
std::string picture(char fill, std::size_t bytes) { return std::string(bytes, fill); }

}  // namespace

TEST(PictureCacheTest, KeepsAndFindsByKey) {
  PictureCache cache;
  EXPECT_EQ(cache.find("graph A"), nullptr);
  cache.keep("graph A", "<svg>a</svg>");
  cache.keep("graph B", "<svg>b</svg>");
  ASSERT_NE(cache.find("graph A"), nullptr);
  EXPECT_EQ(*cache.find("graph A"), "<svg>a</svg>");
  EXPECT_EQ(*cache.find("graph B"), "<svg>b</svg>");
  EXPECT_EQ(cache.find("graph a"), nullptr);

  // Keeping under a held key replaces the picture, and the old one's bytes must leave the total:
  // 16 + 12 = 28, not 40.
  cache.keep("graph A", "<svg>again</svg>");
  EXPECT_EQ(*cache.find("graph A"), "<svg>again</svg>");
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.bytes(), std::string("<svg>again</svg><svg>b</svg>").size());
}

TEST(PictureCacheTest, TheLeastRecentlyUsedGoFirstPastTheCapacity) {
  const std::size_t third = PictureCache::capacity / 3;
  PictureCache cache;
  cache.keep("1", picture('1', third));
  cache.keep("2", picture('2', third));
  cache.keep("3", picture('3', third));
  ASSERT_NE(cache.find("1"), nullptr);  // now the most recently used

  // The find above made the order of use 2, 3, 1, so dropping "2" alone makes room.
  cache.keep("4", picture('4', third));
  EXPECT_EQ(cache.find("2"), nullptr);
  EXPECT_NE(cache.find("1"), nullptr);
  EXPECT_NE(cache.find("3"), nullptr);
  EXPECT_NE(cache.find("4"), nullptr);
  EXPECT_LE(cache.bytes(), PictureCache::capacity);

  // A picture of exactly the capacity still fits, but only once the others are gone.
  cache.keep("whole", picture('w', PictureCache::capacity));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.bytes(), PictureCache::capacity);
}

TEST(PictureCacheTest, APictureLargerThanTheCacheIsNotKeptAndDropsTheOldOne) {
  PictureCache cache;
  cache.keep("big", "<svg/>");
  // One byte too many. The earlier picture must go too, or find would return an outdated one.
  cache.keep("big", picture('x', PictureCache::capacity + 1));
  EXPECT_EQ(cache.find("big"), nullptr);
  EXPECT_EQ(cache.bytes(), 0u);
}
