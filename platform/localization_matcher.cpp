/*
 * Converts both tag lists to ICU locales, builds a matcher from the offered ones and asks it for
 * the best fit to the preferred ones. The answer travels as an index, so the converted list must
 * keep the order and length of `available`. An ICU failure or an exception ends in nothing.
 */
#include "platform/localization_matcher.h"

#include <unicode/localematcher.h>

#include <vector>

namespace LocalizationMatcher {

namespace {

std::vector<icu::Locale> locales(std::span<const std::string> tags) {
  std::vector<icu::Locale> result;
  result.reserve(tags.size());
  for (const std::string& tag : tags) {
    // Fresh for each tag: ICU calls do nothing when handed a failed status, so one bad tag would
    // spoil those after it.
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(tag, status);
    // An identifier that is no language tag keeps its place but matches nothing.
    result.push_back(U_SUCCESS(status) ? locale : icu::Locale::getRoot());
  }
  return result;
}

}  // namespace

std::optional<std::string> bestMatch(std::span<const std::string> available,
                                     std::span<const std::string> preferred) noexcept {
  if (available.empty() || preferred.empty()) return std::nullopt;
  try {
    std::vector<icu::Locale> supported = locales(available);
    std::vector<icu::Locale> desired = locales(preferred);
    UErrorCode status = U_ZERO_ERROR;
    // No default locale: a poor fit must come back as "none", not as the first.
    icu::LocaleMatcher matcher = icu::LocaleMatcher::Builder()
                                     .setSupportedLocales(supported.begin(), supported.end())
                                     .setDefaultLocale(nullptr)
                                     .build(status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::Locale::RangeIterator<std::vector<icu::Locale>::const_iterator> iterator(desired.cbegin(), desired.cend());
    icu::LocaleMatcher::Result result = matcher.getBestMatchResult(iterator, status);
    if (U_FAILURE(status) || result.getSupportedIndex() < 0) return std::nullopt;
    // The caller's own spelling is returned: {"en", "de"} with {"de-AT"} gives index 1, hence
    // "de".
    return available[static_cast<std::size_t>(result.getSupportedIndex())];
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace LocalizationMatcher
