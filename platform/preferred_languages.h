#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The user's preferred languages, most preferred first, as language tags ("de-DE"),
// found the way gettext finds the message locale: the colon-separated list in
// LANGUAGE, then the locale named by the first non-empty of LC_ALL, LC_MESSAGES and
// LANG. Under the C or POSIX locale (also when none of those is set) LANGUAGE is
// ignored and the list is empty. A locale name "de_DE.UTF-8@euro" becomes "de-DE":
// the codeset and the modifier are dropped. Duplicates keep their first place.
namespace PreferredLanguages {

// Looks up one environment variable; nothing when it is unset.
using Environment = std::function<std::optional<std::string>(std::string_view name)>;

// The languages from `environment`. Never fails.
std::vector<std::string> fromEnvironment(const Environment& environment);

// The languages from this process's environment. Never fails.
std::vector<std::string> current();

// A locale name ("pt_BR.UTF-8") as a language tag ("pt-BR"); empty for an empty name.
std::string languageTag(std::string_view localeName);

}  // namespace PreferredLanguages
