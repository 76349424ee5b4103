/*
 * Checks whether a bundle names an acceptable application group and finds the shared container for
 * it. Both container overloads go through one chain: the bundle's Info.plist string, the
 * identifier check, then the platform's lookup, where a missing or refused link gives nothing
 * instead of an error.
 */
#include <algorithm>

#include "core/preview_fonts.h"

namespace {

constexpr std::size_t teamPrefixLength = 10;

bool isTeamCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

bool PreviewFonts::isAppGroupIdentifier(std::string_view identifier, std::string_view suffix) {
  // Settling the total length first keeps the index and substr below in range: with an 11-byte
  // suffix, only 22 bytes pass (10 + 1 + 11).
  if (identifier.size() != teamPrefixLength + 1 + suffix.size()) return false;
  auto prefix = identifier.substr(0, teamPrefixLength);
  return std::all_of(prefix.begin(), prefix.end(), isTeamCharacter) &&
         identifier[teamPrefixLength] == '.' && identifier.substr(teamPrefixLength + 1) == suffix;
}

std::optional<std::string> PreviewFonts::appGroupIdentifier(const Bundle& bundle,
                                                            std::string_view suffix) {
  auto identifier = bundle.stringValue(std::string(appGroupKey));
  if (!identifier || !isAppGroupIdentifier(*identifier, suffix)) return std::nullopt;
  return identifier;
}

std::optional<std::filesystem::path> PreviewFonts::container(const std::optional<Bundle>& bundle,
                                                             const HomeDirectories& home) noexcept {
  try {
    if (!bundle) return std::nullopt;
    auto identifier = appGroupIdentifier(*bundle);
    if (!identifier) return std::nullopt;
    return appGroupContainer(*identifier, home);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::filesystem::path> PreviewFonts::container() noexcept {
  try {
    // Both arguments are evaluated inside the try, since an exception escaping a noexcept function
    // would end the process.
    return container(Bundle::containingExecutable(), HomeDirectories::ofProcess());
  } catch (...) {
    return std::nullopt;
  }
}
