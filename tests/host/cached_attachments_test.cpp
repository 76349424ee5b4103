#include "host/cached_attachments.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

MhtmlReply reply(std::vector<std::pair<std::string, MhtmlReply::Part>> parts) {
  MhtmlReply made;
  for (auto& [name, part] : parts) made.parts.emplace(name, std::move(part));
  return made;
}

}  // namespace

TEST(CachedAttachments, OnlyFontsMayStay) {
  EXPECT_TRUE(CachedAttachments::cacheable("font/woff2"));
  EXPECT_TRUE(CachedAttachments::cacheable("Font/TTF"));
  EXPECT_FALSE(CachedAttachments::cacheable("image/png"));
  EXPECT_FALSE(CachedAttachments::cacheable("image/svg+xml"));
  EXPECT_FALSE(CachedAttachments::cacheable("text/html; charset=utf-8"));
  EXPECT_FALSE(CachedAttachments::cacheable("fon"));
}

TEST(CachedAttachments, OtherBytesUnderAKnownFontNameMakeTheCacheStale) {
  struct Step {
    MhtmlReply reply;
    bool stale;
  };
  const Step steps[] = {
      {reply({{"math-Main.woff2", {"font/woff2", "main"}}, {"image-1", {"image/png", "sea"}}}), false},
      // The same font again, another image under the same name: images never stay.
      {reply({{"math-Main.woff2", {"font/woff2", "main"}}, {"image-1", {"image/png", "sky"}}}), false},
      // A font never served before.
      {reply({{"font-Serif", {"font/ttf", "serif"}}}), false},
      // Published anew: same name, other bytes (even of the same size).
      {reply({{"font-Serif", {"font/ttf", "SERIF"}}}), true},
      // What was noted before the cache was emptied is forgotten: the math font
      // is new again, and the old serif is now the stale one.
      {reply({{"math-Main.woff2", {"font/woff2", "other main"}}}), false},
      {reply({{"font-Serif", {"font/ttf", "serif"}}}), true},
  };
  CachedAttachments cached;
  int number = 0;
  for (const auto& step : steps) EXPECT_EQ(cached.admitStale(step.reply), step.stale) << "step " << number++;
}
