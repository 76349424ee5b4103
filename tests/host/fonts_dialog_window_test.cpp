#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "tests/host/previewer_process.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

namespace {

const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";
// The family list the text is set in, as the page resolves it.
constexpr const char* globalFamily = "getComputedStyle(document.querySelector('p')).fontFamily";
constexpr const char* defaultFamily = "system-ui, -apple-system";

}  // namespace

TEST(FontsDialogWindow, PublishedFontsReachTheOpenPreviews) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "note.md", "# Fonts\n\nSome text in the chosen font.\n");
  std::filesystem::copy_file(dejavu / "DejaVuSans-Bold.ttf", desktop / "Bold.ttf");
  Previewer previewer(desktop, {notes / "note.md"});
  previewer.waitShown(notes / "note.md");
  EXPECT_EQ(previewer.eval(globalFamily).get<std::string>().rfind(defaultFamily, 0), 0u);

  // An installed family for the text and one for code: the open preview renders again.
  previewer.send({{"do", "fonts"}, {"global", "DejaVu Serif:700"}, {"code", "DejaVu Sans Mono"}});
  Json result = previewer.waitForEvent("fonts");
  EXPECT_TRUE(result["published"]) << result["message"];
  EXPECT_EQ(
      result["message"],
      "Published global: \"DejaVu Serif\" 700; editor: the default fonts; code: \"DejaVu Sans Mono\" 400.");
  previewer.waitShown(notes / "note.md");
  EXPECT_EQ(previewer.eval(globalFamily)
                .get<std::string>()
                .rfind("\"Zarnok Emoji\", \"DejaVu Serif\", system-ui", 0),
            0u);
  EXPECT_EQ(previewer.eval("getComputedStyle(document.querySelector('p')).fontWeight"), "700");

  // A font file that is not installed travels with the page and is loaded there.
  previewer.send({{"do", "fonts"}, {"files", {(desktop / "Bold.ttf").string()}}});
  result = previewer.waitForEvent("fonts");
  EXPECT_TRUE(result["published"]) << result["message"];
  previewer.waitShown(notes / "note.md");
  const std::string family = previewer.eval(globalFamily).get<std::string>();
  EXPECT_NE(family.find("ZarnokCustomFont-"), std::string::npos) << family;
  EXPECT_EQ(previewer.evalUntil("document.fonts.status", "loaded"), "loaded");
  EXPECT_EQ(previewer.eval("[...document.fonts].filter(f => f.family.startsWith('ZarnokCustomFont-') && "
                           "f.status === 'loaded').length"),
            1);
}

TEST(FontsDialogWindow, RefusalsAreOneSentenceAndPublishNothing) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "note.md", "# Fonts\n\nSome text.\n");
  testing_support::writeFile(desktop / "notes.ttf", "not a font");
  Previewer previewer(desktop, {notes / "note.md"});
  previewer.waitShown(notes / "note.md");

  struct Case {
    Json command;
    std::string said;
  };
  const Case cases[] = {
      {{{"do", "fonts"}, {"global", "No Such Family Anywhere"}}, "No Such Family Anywhere"},
      {{{"do", "fonts"}, {"files", {(desktop / "notes.ttf").string()}}}, "notes.ttf"},
      {{{"do", "fonts"}, {"global", "DejaVu Sans:2000"}}, "2000"},
  };
  for (const auto& c : cases) {
    previewer.send(c.command);
    const Json result = previewer.waitForEvent("fonts");
    EXPECT_FALSE(result["published"]) << c.command;
    const std::string message = result["message"];
    EXPECT_NE(message.find(c.said), std::string::npos) << message;
    EXPECT_EQ(message.back(), '.') << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
  // Nothing was published, so nothing rendered again.
  previewer.windows();
  EXPECT_EQ(std::count_if(previewer.events().begin(), previewer.events().end(),
                          [](const Json& event) { return event.value("event", "") == "shown"; }),
            1);
  EXPECT_EQ(previewer.eval(globalFamily).get<std::string>().rfind(defaultFamily, 0), 0u);
}

// The dialog outlives nothing it points into: the window closing under it, by
// its own key or with the whole host ended by the session, ends cleanly (a
// write into the freed window shows under AddressSanitizer).
TEST(FontsDialogWindow, TheWindowMayCloseWhileItsDialogIsOpen) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "note.md", "# Fonts\n");
  for (const bool bySignal : {false, true}) {
    Previewer previewer(desktop, {notes / "note.md"});
    previewer.waitShown(notes / "note.md");
    EXPECT_TRUE(previewer.key("<Control>comma"));
    if (bySignal) {
      ASSERT_EQ(::kill(previewer.pid(), SIGTERM), 0);
    } else {
      EXPECT_TRUE(previewer.key("Escape"));
      EXPECT_EQ(previewer.waitForEvent("closed")["window"], 1);
      EXPECT_TRUE(previewer.windows().empty());
    }
    EXPECT_EQ(previewer.quit(), 0) << (bySignal ? "SIGTERM" : "Escape");
  }
}

// Fonts published from the command line (or any other run of the publisher)
// reach the previews that are open, as the dialog's own do.
TEST(FontsDialogWindow, FontsPublishedElsewhereReachTheOpenPreviews) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "note.md", "# Fonts\n\nSome text in the chosen font.\n");
  Previewer previewer(desktop, {notes / "note.md"});
  previewer.waitShown(notes / "note.md");
  EXPECT_EQ(previewer.eval(globalFamily).get<std::string>().rfind(defaultFamily, 0), 0u);

  preview_process::Child fonts(
      {testing_support::hostExecutable().string(), "fonts", "--global", "DejaVu Serif:700"}, desktop / "home",
      desktop.environment(false));
  fonts.closeInput();
  EXPECT_EQ(fonts.wait(std::chrono::seconds(60)), 0);
  previewer.waitShown(notes / "note.md");
  EXPECT_EQ(previewer.evalUntil(
                globalFamily + std::string(".startsWith('\"Zarnok Emoji\", \"DejaVu Serif\"')"), true),
            true);
}
