/*
 * Runs LocalizationMatcher::bestMatch over a table of available and preferred language
 * identifiers.
 */
#include "platform/localization_matcher.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LocalizationMatcherTest, PicksTheBestAvailableIdentifier) {
  struct Case {
    std::vector<std::string> available;
    std::vector<std::string> preferred;
    std::optional<std::string> expected;
  };
  // The order of preference outweighs exactness: de-AT settles for de although fr, next in line,
  // matches exactly. A region can also decide the script, as zh-TW does for zh-Hant.
  const Case cases[] = {
      {{"en", "de", "fr"}, {"de-DE"}, "de"},
      {{"en", "de", "fr"}, {"de-AT", "fr"}, "de"},
      {{"en", "de", "fr"}, {"ja-JP", "fr-CA"}, "fr"},
      {{"pt-PT", "pt-BR", "en"}, {"pt-BR"}, "pt-BR"},
      {{"en", "zh-Hans", "zh-Hant"}, {"zh-TW"}, "zh-Hant"},
      {{"en-GB", "en"}, {"en-US"}, "en"},
      // Another language is never a match, and an empty list finds nothing.
      {{"de", "fr"}, {"ja"}, std::nullopt},
      {{"de", "fr"}, {}, std::nullopt},
      {{}, {"de"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // front() on an empty vector is undefined, hence the check.
    EXPECT_EQ(LocalizationMatcher::bestMatch(c.available, c.preferred), c.expected)
        << (c.preferred.empty() ? "" : c.preferred.front());
  }
}

}  // namespace
