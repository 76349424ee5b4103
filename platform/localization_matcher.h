#pragma once

#include <optional>
#include <span>
#include <string>

// Chooses among the localizations a resource offers the one that fits the user's
// preferred languages best (ICU's locale matching: "de-AT" finds "de", "pt-BR"
// prefers "pt-BR" over "pt-PT", a language never matches another language).
namespace LocalizationMatcher {

// The identifier of `available` (language tags such as "en" or "zh-Hans") that
// best fits `preferred` (most preferred first), or nothing when none fits or either
// list is empty. Never fails.
std::optional<std::string> bestMatch(std::span<const std::string> available,
                                     std::span<const std::string> preferred) noexcept;

}  // namespace LocalizationMatcher
