// Choosing the message table, looking messages up, and the notice page.
#include <gtest/gtest.h>

#include "extension/preview_provider.h"
#include "tests/support/test_support.h"

namespace {

using Messages = PreviewRenderer::Messages;
using testing_support::writeFile;

// Checks the path from languages.json to the page a user sees when no preview can be shown:
// translations picks a table for the preferred languages, message looks a key up in it, and notice
// wraps the text in a page. The tests write their own languages file into a temporary directory or
// pass a table directly, so the wording of the real translations does not matter here. These
// styles are part of the expected page, which is compared as a whole string.
const std::string noticeStyles = "html { color-scheme: light dark; } body { font: 16px system-ui; padding: 24px; }";

// Inserts the text as it stands, so callers spell out the entities they expect. The frame comes
// from PreviewRenderer::page, which leaves the paragraph and the styles as what a comparison
// really tests.
std::string noticePage(const std::string& escapedText) {
  return PreviewRenderer::page("<p role=\"status\">" + escapedText + "</p>", noticeStyles);
}

// Portuguese exists only with a region and French has no messages, which lets the cases tell a
// near match from an exact one and an empty table from an absent one.
const char* const languagesJson = R"({
  "en": {"failed": "Preview failed", "file": "File unreadable"},
  "de": {"failed": "Vorschau fehlgeschlagen", "file": "Datei nicht lesbar"},
  "pt-BR": {"failed": "Falhou"},
  "fr": {}
})";

TEST(PreviewMessagesTest, TheTableFollowsThePreferredLanguages) {
  testing_support::TemporaryDirectory root;
  writeFile(root / "languages.json", languagesJson);
  struct Case {
    std::vector<std::string> preferred;
    Messages expected;
  };
  const Messages english{{"failed", "Preview failed"}, {"file", "File unreadable"}};
  const Messages german{{"failed", "Vorschau fehlgeschlagen"}, {"file", "Datei nicht lesbar"}};
  // A region without its own table falls back to its language before the next preference is tried:
  // "de-AT", "en" gives German. "pt-PT" even reaches "pt-BR", and "ja", "de" passes over the
  // language that has no table.
  const Case cases[] = {
      {{"de-DE"}, german},
      {{"de-AT", "en"}, german},
      {{"ja", "de"}, german},
      {{"pt-BR"}, {{"failed", "Falhou"}}},
      {{"pt-PT"}, {{"failed", "Falhou"}}},
      {{"fr-CA"}, {}},  // the chosen table may be empty
      {{"en-GB"}, english},
      {{"ja"}, english},  // nothing fits: "en"
      {{}, english},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PreviewProvider::translations(root.path(), c.preferred), c.expected)
        << (c.preferred.empty() ? "(none)" : c.preferred.front());
  }
}

TEST(PreviewMessagesTest, WithoutEnglishAnUnfittingLanguageGetsTheEmptyTable) {
  testing_support::TemporaryDirectory root;
  writeFile(root / "languages.json", R"({"de": {"failed": "Fehler"}})");
  EXPECT_EQ(PreviewProvider::translations(root.path(), {"ja"}), Messages{});
  EXPECT_EQ(PreviewProvider::translations(root.path(), {"de"}), (Messages{{"failed", "Fehler"}}));
}

TEST(PreviewMessagesTest, AnUnusableLanguagesFileGivesTheEmptyTable) {
  // One bad value spoils the whole file: the first has a sound "de" table, yet asking for "de"
  // gives nothing because "timeout" under "en" is a number. The fifth lacks its last closing
  // brace.
  const char* files[] = {
      R"({"en": {"failed": "Preview failed", "timeout": 15}, "de": {"failed": "Fehler"}})",
      R"({"en": {"failed": "Preview failed"}, "de": ["Fehler"]})",
      R"({"en": {"failed": null}})",
      R"(["en"])",
      R"({"en": {"failed": "Preview failed"})",
      "",
  };
  for (const char* file : files) {
    testing_support::TemporaryDirectory root;
    writeFile(root / "languages.json", file);
    EXPECT_EQ(PreviewProvider::translations(root.path(), {"de"}), Messages{}) << file;
    // The empty table still has to yield a readable notice, so the built-in text appears.
    EXPECT_EQ(PreviewProvider::notice("timeout", PreviewProvider::translations(root.path(), {"en"})).html,
              noticePage("Markdown preview unavailable"))
        << file;
  }
  // The "Preview" folder is never created, so there is no file to read. Leaving out the preferred
  // languages must give the same result.
  testing_support::TemporaryDirectory missing;
  EXPECT_EQ(PreviewProvider::translations(missing / "Preview", {"en"}), Messages{});
  EXPECT_EQ(PreviewProvider::translations(missing / "Preview"), Messages{});
}

TEST(PreviewMessagesTest, MessagesFallBackToFailedThenTheBuiltInText) {
  struct Case {
    Messages table;
    const char* key;
    std::string expected;
  };
  // The lookup goes from the key to "failed" to the built-in text. Another key's message is never
  // borrowed: a table with only "file" does not answer "timeout".
  const Case cases[] = {
      {{{"timeout", "Too slow"}, {"failed", "Failed"}}, "timeout", "Too slow"},
      {{{"failed", "Failed"}}, "timeout", "Failed"},
      {{{"file", "File"}}, "timeout", "Markdown preview unavailable"},
      {{}, "failed", "Markdown preview unavailable"},
      {{}, "anything", "Markdown preview unavailable"},
      {{{"limit", ""}, {"failed", "Failed"}}, "limit", ""},  // present but empty: no fallback
      {{{"failed", ""}}, "encoding", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(PreviewRenderer::message(c.key, c.table), c.expected) << c.key;
}

TEST(PreviewMessagesTest, ANoticeIsOneEscapedStatusParagraphWithoutAttachments) {
  struct Case {
    Messages table;
    const char* key;
    std::string html;
  };
  // Messages are plain text, not markup, so one that already reads "&lt;" has its ampersand
  // escaped again and shows literally.
  const Case cases[] = {
      {{{"file", "Can't read <this> & that"}}, "file", noticePage("Can't read &lt;this&gt; &amp; that")},
      {{{"failed", "&lt;"}}, "timeout", noticePage("&amp;lt;")},
      {{{"limit", ""}, {"failed", "Failed"}}, "limit", noticePage("")},
      {{}, "encoding", noticePage("Markdown preview unavailable")},
  };
  for (const Case& c : cases) {
    PreviewContent notice = PreviewProvider::notice(c.key, c.table);
    EXPECT_EQ(notice.html, c.html) << c.key;
    EXPECT_TRUE(notice.attachments.empty());
  }
}

}  // namespace
