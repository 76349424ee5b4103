/*
 * Checks how locale variables turn into an ordered list of language tags. A map stands in for the
 * process environment, so no case reads or changes the real one. The table runs the whole lookup
 * with several variables at once, while the last test converts single locale names directly.
 */
#include "platform/preferred_languages.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Variables = std::map<std::string, std::string>;

std::vector<std::string> languagesFor(const Variables& variables) {
  // A name absent from the map gives nullopt, while one mapped to "" gives an empty string, so the
  // cases can tell unset from empty.
  return PreferredLanguages::fromEnvironment([&](std::string_view name) -> std::optional<std::string> {
    auto found = variables.find(std::string(name));
    if (found == variables.end()) return std::nullopt;
    return found->second;
  });
}

TEST(PreferredLanguagesTest, FollowsGettextOrder) {
  struct Case {
    Variables environment;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{}, {}},
      {{{"LANG", "de_DE.UTF-8"}}, {"de-DE"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}}, {"fr-FR"}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_MESSAGES", "fr_FR.UTF-8"}, {"LC_ALL", "ja_JP.UTF-8"}}, {"ja-JP"}},
      // An empty variable counts as unset.
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}}, {"de-DE"}},
      // LANGUAGE comes first, empty entries and repeats are dropped, the locale follows.
      {{{"LANG", "de_DE.UTF-8"}, {"LANGUAGE", "pt_BR:fr::de_DE:es"}}, {"pt-BR", "fr", "de-DE", "es"}},
      // Under the C and POSIX locales LANGUAGE is ignored and nothing is preferred.
      {{{"LANGUAGE", "fr:de"}}, {}},
      {{{"LANG", "C"}, {"LANGUAGE", "fr:de"}}, {}},
      {{{"LANG", "C.UTF-8"}, {"LANGUAGE", "fr"}}, {}},
      {{{"LANG", "de_DE.UTF-8"}, {"LC_ALL", "POSIX"}, {"LANGUAGE", "fr"}}, {}},
      // Codeset and modifier are dropped.
      {{{"LANG", "sr_RS.UTF-8@latin"}}, {"sr-RS"}},
      {{{"LANG", "ca_ES@valencia"}}, {"ca-ES"}},
      {{{"LANG", "en"}}, {"en"}},
  };
  for (const Case& c : cases) {
    std::string described;
    // Names the failing row by its variables, sorted by name as the map is, for example "LANG=C
    // LANGUAGE=fr:de ".
    for (const auto& [name, value] : c.environment) described += name + "=" + value + " ";
    EXPECT_EQ(languagesFor(c.environment), c.expected) << described;
  }
}

TEST(PreferredLanguagesTest, LocaleNamesBecomeLanguageTags) {
  EXPECT_EQ(PreferredLanguages::languageTag("de_DE.UTF-8"), "de-DE");
  // Both underscores become hyphens, so a script part between language and region is kept.
  EXPECT_EQ(PreferredLanguages::languageTag("zh_Hant_TW"), "zh-Hant-TW");
  EXPECT_EQ(PreferredLanguages::languageTag(""), "");
}

}  // namespace
