/*
 * Builds the language list from variables read through a callable; current() supplies the one
 * backed by the process environment. The message locale is settled first, because it decides
 * whether LANGUAGE counts. Then LANGUAGE's entries and finally that locale become tags and are
 * appended.
 */
#include "platform/preferred_languages.h"

#include <algorithm>
#include <cstdlib>

namespace PreferredLanguages {

namespace {

bool isPortableLocale(std::string_view name) {
  // Without a "." or "@" the whole name is kept; "C.UTF-8" is cut to "C".
  std::string_view base = name.substr(0, name.find_first_of(".@"));
  return base.empty() || base == "C" || base == "POSIX";
}

void append(std::vector<std::string>& languages, std::string tag) {
  if (tag.empty() || std::find(languages.begin(), languages.end(), tag) != languages.end()) return;
  languages.push_back(std::move(tag));
}

}  // namespace

std::string languageTag(std::string_view localeName) {
  std::string tag(localeName.substr(0, localeName.find_first_of(".@")));
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

std::vector<std::string> fromEnvironment(const Environment& environment) {
  std::string locale;
  for (std::string_view name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (auto value = environment(name); value && !value->empty()) {
      locale = *value;
      break;
    }
  }
  std::vector<std::string> languages;
  if (isPortableLocale(locale)) return languages;

  std::string list = environment("LANGUAGE").value_or("");
  // For "de:en" `start` goes 0, 3, 6 and the loop ends past size 5. Empty entries, as in "de::en"
  // or an empty list, are dropped by append.
  for (std::size_t start = 0; start <= list.size();) {
    std::size_t end = std::min(list.find(':', start), list.size());
    append(languages, languageTag(std::string_view(list).substr(start, end - start)));
    start = end + 1;
  }
  append(languages, languageTag(locale));
  return languages;
}

std::vector<std::string> current() {
  return fromEnvironment([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace PreferredLanguages
