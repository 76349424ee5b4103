/*
 * Chooses the message table for the user's languages and builds notice pages from it. The
 * translations() functions read all tables from the language file, match their identifiers against
 * the preferred languages and return one table, or an empty one on failure. message() then looks
 * up a key in that table and has a built-in text to fall back on, so a missing or malformed file
 * still leaves a notice with words in it.
 */
#include <simdjson.h>

#include "extension/preview_provider.h"
#include "extension/render_resources.h"
#include "platform/localization_matcher.h"
#include "platform/preferred_languages.h"

namespace {

// The localization used when the user's languages find none, and whose table
// stands in when the chosen one is missing.
constexpr std::string_view defaultLocalization = "en";

constexpr std::string_view noticeOpening = "<p role=\"status\">";
constexpr std::string_view noticeClosing = "</p>";
constexpr std::string_view noticeStyles =
    "html { color-scheme: light dark; } body { font: 16px system-ui; padding: 24px; }";

using Languages = std::map<std::string, PreviewRenderer::Messages>;

// languages.json as identifier to key to text; nothing when it is unreadable or of
// any other shape (a single non-string text spoils the whole file).
std::optional<Languages> readLanguages(const std::filesystem::path& root) {
  try {
    std::string text = readRenderResource(root / PreviewRenderer::languagesFileName);
    simdjson::dom::parser parser;
    Languages languages;
    // Keys and texts are views into the parser's memory, so they are copied into strings before
    // the parser goes away.
    for (simdjson::dom::key_value_pair language : parser.parse(text).get_object()) {
      // Creates the entry even for a language without messages, which can then be chosen and
      // yields its empty table, not the default one.
      PreviewRenderer::Messages& messages = languages[std::string(language.key)];
      for (simdjson::dom::key_value_pair message : language.value.get_object()) {
        messages[std::string(message.key)] = std::string(std::string_view(message.value.get_string()));
      }
    }
    return languages;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

PreviewRenderer::Messages PreviewProvider::translations(const std::filesystem::path& root) noexcept {
  try {
    return translations(root, PreferredLanguages::current());
  } catch (...) {
    return {};
  }
}

PreviewRenderer::Messages PreviewProvider::translations(const std::filesystem::path& root,
                                                        const std::vector<std::string>& preferredLanguages) noexcept {
  try {
    std::optional<Languages> languages = readLanguages(root);
    if (!languages) return {};
    std::vector<std::string> identifiers;
    for (const auto& entry : *languages) identifiers.push_back(entry.first);
    const std::string chosen =
        LocalizationMatcher::bestMatch(identifiers, preferredLanguages).value_or(std::string(defaultLocalization));
    // If, say, the file has only "de" and nothing matches, "en" is chosen, both lookups fail and
    // the result is empty.
    if (auto found = languages->find(chosen); found != languages->end()) return found->second;
    if (auto found = languages->find(std::string(defaultLocalization)); found != languages->end()) return found->second;
    return {};
  } catch (...) {
    return {};
  }
}

std::string PreviewRenderer::message(std::string_view key, const Messages& messages) {
  // Tries the key itself, then the fallback key, then the built-in text, so an unknown key still
  // gives a message.
  if (auto found = messages.find(std::string(key)); found != messages.end()) return found->second;
  if (auto found = messages.find(std::string(fallbackMessageKey)); found != messages.end()) return found->second;
  return std::string(builtInMessage);
}

PreviewContent PreviewProvider::notice(std::string_view key, const PreviewRenderer::Messages& messages) noexcept {
  std::string body(noticeOpening);
  // The message is plain text going into HTML, so it is escaped; the markup around it is not.
  body += PreviewRenderer::escape(PreviewRenderer::message(key, messages));
  body += noticeClosing;
  PreviewContent content{PreviewRenderer::page(body, noticeStyles), {}, {}, {}};
  try {
    // An empty key is replaced because an empty notice field would mark the content as an ordinary
    // page.
    content.notice = key.empty() ? std::string(PreviewRenderer::fallbackMessageKey) : std::string(key);
  } catch (...) {
    content.notice = "failed";  // out of memory: still a notice; short strings fit in place
  }
  return content;
}
