// Failures become localized notice pages, end to end through the built
// `ZarnokQuickLook preview`.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "extension/preview_provider.h"
#include "tests/e2e/preview_process.h"

namespace {

using preview_process::environmentWith;
using preview_process::FixtureBundle;
using preview_process::runPreview;
using testing_support::TemporaryDirectory;
using testing_support::writeFile;

// The message tables of the built bundle's languages.json.
PreviewRenderer::Messages table(const std::string& language) {
  // Two steps up from the executable lead to the folder that holds Resources. A language absent
  // from the file makes at() throw, which fails the test instead of comparing against an empty
  // table.
  const auto path = testing_support::extensionExecutable().parent_path().parent_path() / "Resources/Preview/languages.json";
  return nlohmann::json::parse(testing_support::readFile(path)).at(language).get<PreviewRenderer::Messages>();
}

std::string noticeFor(const std::string& key, const std::string& language) {
  // Expected pages come from the same notice function the tests link against, so a comparison pins
  // down which key and language were chosen, not the wording.
  return PreviewProvider::notice(key, table(language)).html;
}

TEST(NoticeTest, FailuresOfTheDocumentAreAnsweredInTheUsersLanguage) {
  TemporaryDirectory home;
  TemporaryDirectory notes;
  // One byte over the limit, the smallest size that must be refused.
  writeFile(notes / "large.md", std::string(PreviewFiles::documentLimit + 1, 'a'));
  // In UTF-8 the byte E9 opens a three-byte sequence, and the newline after it cannot continue
  // one, so the text is invalid.
  writeFile(notes / "latin1.md", "caf\xE9\n");
  writeFile(notes / "note.txt", "# Not Markdown by name\n");
  struct Case {
    std::string file;
    std::vector<std::string> settings;
    std::string key;
    std::string language;
  };
  // The rows for missing.md vary only the environment: LANGUAGE wins over LANG, and so do
  // LC_MESSAGES and LC_ALL, while de_AT settles on the "de" table. The last rows vary the file
  // instead; note.txt exists but gets the same "file" notice as a missing note.
  const Case cases[] = {
      {"missing.md", {"LANG=en_US.UTF-8"}, "file", "en"},
      {"missing.md", {"LANG=de_DE.UTF-8"}, "file", "de"},
      {"missing.md", {"LANG=de_DE.UTF-8", "LANGUAGE=fr:de"}, "file", "fr"},
      {"missing.md", {"LANG=fr_FR.UTF-8", "LC_MESSAGES=de_AT.UTF-8"}, "file", "de"},
      {"missing.md", {"LANG=fr_FR.UTF-8", "LC_ALL=de_DE.UTF-8"}, "file", "de"},
      // Under the C locale LANGUAGE does not count, and nothing is preferred.
      {"missing.md", {"LANG=C.UTF-8", "LANGUAGE=de"}, "file", "en"},
      {"missing.md", {}, "file", "en"},
      {"large.md", {"LANG=de_DE.UTF-8"}, "limit", "de"},
      {"latin1.md", {"LANG=de_DE.UTF-8"}, "encoding", "de"},
      {"note.txt", {"LANG=en_US.UTF-8"}, "file", "en"},
  };
  for (const Case& c : cases) {
    // Joins file and settings, as in "missing.md LANG=de_DE.UTF-8", so a failure tells which row
    // it came from.
    std::string described = c.file;
    for (const std::string& setting : c.settings) described += " " + setting;
    auto run = runPreview(testing_support::extensionExecutable(), (notes / c.file).string(),
                          environmentWith(home.path(), c.settings));
    // A notice counts as a successful answer, so the exit status stays 0 even when the note cannot
    // be shown.
    EXPECT_EQ(run.exitStatus, 0) << described;
    EXPECT_EQ(run.html, noticeFor(c.key, c.language)) << described;
  }
}

TEST(NoticeTest, RenderFailuresAreAnsweredWithTheirNotices) {
  TemporaryDirectory home;
  TemporaryDirectory notes;
  writeFile(notes / "note.md", "# Note\n");
  const std::string css = "body {}";
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    std::string expected;  // the whole page
  };
  // The malformed resources.json is valid JSON that lacks "fonts". The row without resources has a
  // number where a message text belongs, so its notice is expected with no messages at all. In the
  // last row the script puts messages.file into its heading, which shows that the German table
  // reaches the scripts, and an empty warning still leaves its paragraph in the page.
  const Case cases[] = {
      {"a script throws",
       {{"resources.json", R"({"scripts": ["r.js"], "fonts": {}})"}, {"r.js", "throw new Error('x');"},
        {"preview.css", css}},
       noticeFor("failed", "de")},
      {"the scripts report the limit",
       {{"resources.json", R"({"scripts": ["r.js"], "fonts": {}})"},
        {"r.js", "function quickLookRender() { return {html: '', warning: '', error: 'limit'}; }"},
        {"preview.css", css}},
       noticeFor("limit", "de")},
      {"resources.json is malformed",
       {{"resources.json", R"({"scripts": ["r.js"]})"}, {"r.js", ""}, {"preview.css", css}},
       noticeFor("failed", "de")},
      {"no resources and no languages",
       {{"languages.json", "{\"de\": {\"file\": 1}}"}},
       PreviewProvider::notice("failed", {}).html},
      {"a usable result",
       {{"resources.json", R"({"scripts": ["r.js"], "fonts": {}})"},
        {"r.js", "function quickLookRender(text, messages) { return {html: '<h1>' + messages.file + '</h1>', "
                 "warning: ''}; }"},
        {"preview.css", css}},
       PreviewRenderer::page("<div class=\"markdown-editor\"><article class=\"quorel-reset\"><h1>" +
                                 table("de").at("file") +
                                 "</h1></article></div><p class=\"quicklook-warning\" role=\"status\"></p>",
                             css)},
  };
  for (const Case& c : cases) {
    // A new bundle for each row, so no script or style sheet of an earlier row can take part. Rows
    // that list no languages.json still expect German text, which relies on the bundle providing
    // that file itself.
    FixtureBundle bundle(c.files);
    auto run = runPreview(bundle.executable(), (notes / "note.md").string(),
                          environmentWith(home.path(), {"LANG=de_DE.UTF-8"}));
    EXPECT_EQ(run.exitStatus, 0) << c.name;
    EXPECT_EQ(run.html, c.expected) << c.name;
  }
}

}  // namespace
