#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/host/previewer_process.h"
#include "tests/support/test_images.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

TEST(ExtensionWindow, MovingOnFromASlowRenderCancelsItAndShowsTheNextNote) {
  Desktop desktop;
  FakeBundle bundle(desktop);
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "slow.md", "# never answered\n");
  testing_support::writeFile(notes / "then.md", "# Then\n");
  Previewer previewer(desktop, {notes / "slow.md"}, bundle.host());
  const std::string slowId = previewer.waitForEvent("requested")["id"];
  EXPECT_TRUE(previewer.key("Right"));
  const Json shown = previewer.waitShown(notes / "then.md");
  EXPECT_EQ(shown["kind"], "page");
  EXPECT_EQ(previewer.eval("document.querySelector('h1').textContent"), "Then");

  const auto lines = bundle.sentLines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0]["id"], slowId);
  EXPECT_EQ(lines[1], (Json{{"id", slowId}, {"cancel", true}}))
      << "the cancel goes out before the next request";
  EXPECT_EQ(lines[2]["file"], "file://" + (notes / "then.md").string());
  // Once the page has been there a moment its neighbours are asked for ahead,
  // on a slow machine before the lines above are read: nothing else may follow.
  for (std::size_t i = 3; i < lines.size(); ++i) EXPECT_EQ(lines[i].value("ahead", false), true) << lines[i];
  // Nothing of the slow note was ever shown.
  for (const auto& event : previewer.events()) {
    if (event.value("event", "") == "shown") {
      EXPECT_NE(event.value("note", ""), (notes / "slow.md").string());
    }
  }
}

TEST(ExtensionWindow, AnExtensionKilledMidRequestLeavesANoticeAndTheNextRequestStartsAnother) {
  Desktop desktop;
  FakeBundle bundle(desktop);
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "slow.md", "# never answered\n");
  testing_support::writeFile(notes / "then.md", "# Then\n");
  Previewer previewer(desktop, {notes / "slow.md"}, bundle.host());
  previewer.waitForEvent("requested");
  const int first = previewer.extensionPid();
  ASSERT_GT(first, 0);
  ASSERT_EQ(::kill(first, SIGKILL), 0);

  const Json notice = previewer.waitShown(notes / "slow.md");
  EXPECT_EQ(notice["kind"], "host-notice");
  EXPECT_EQ(notice["window"], 1);
  const std::string text = previewer.eval("document.body.innerText").get<std::string>();
  EXPECT_NE(text.find("The previewer stopped"), std::string::npos) << text;

  EXPECT_TRUE(previewer.key("Right"));
  EXPECT_EQ(previewer.waitShown(notes / "then.md")["kind"], "page");
  const int second = previewer.extensionPid();
  EXPECT_GT(second, 0);
  EXPECT_NE(second, first);
}

TEST(ExtensionWindow, LivePreviewRendersChangesAndKeepsTheScrollPosition) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  std::string text = "# Live\n\n![picture](picture.png)\n\n";
  for (int i = 0; i < 80; ++i) text += "Paragraph " + std::to_string(i) + " of a note being written.\n\n";
  testing_support::writeFile(notes / "picture.png", testing_support::pngImage(20, 10));
  testing_support::writeFile(notes / "live.md", text);
  Previewer previewer(desktop, {notes / "live.md"});
  previewer.waitShown(notes / "live.md");
  EXPECT_EQ(previewer.eval("scrollTo(0, 700); scrollY"), 700);

  // An editor that writes in place.
  testing_support::writeFile(notes / "live.md", text + "A new last line.\n");
  previewer.waitShown(notes / "live.md");
  EXPECT_EQ(previewer.eval("[document.body.innerText.includes('A new last line.'), scrollY]"),
            (Json{true, 700}));

  // An editor that saves a new file and renames it over the note.
  testing_support::writeFile(notes / ".live.md.swp", text + "Saved by renaming.\n");
  std::filesystem::rename(notes / ".live.md.swp", notes / "live.md");
  previewer.waitShown(notes / "live.md");
  EXPECT_EQ(previewer.eval("[document.body.innerText.includes('Saved by renaming.'), scrollY]"),
            (Json{true, 700}));

  // The picture changes.
  testing_support::writeFile(notes / "picture.png", testing_support::pngImage(40, 10));
  previewer.waitShown(notes / "live.md");
  EXPECT_EQ(previewer.evalUntil("document.images[0].naturalWidth", 40), 40);

  // Other files of the folder are none of its business.
  const size_t shownSoFar =
      std::count_if(previewer.events().begin(), previewer.events().end(),
                    [](const Json& event) { return event.value("event", "") == "shown"; });
  testing_support::writeFile(notes / "unrelated.md", "# x\n");
  std::this_thread::sleep_for(std::chrono::seconds(1));
  previewer.windows();
  EXPECT_EQ(std::count_if(previewer.events().begin(), previewer.events().end(),
                          [](const Json& event) { return event.value("event", "") == "shown"; }),
            shownSoFar);
}

TEST(ExtensionWindow, AMissingRendererIsToldAsMissing) {
  Desktop desktop;
  FakeBundle bundle(desktop);
  std::filesystem::remove(bundle.host().parent_path().parent_path() /
                          "PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook");
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# a\n");
  Previewer previewer(desktop, {notes / "a.md"}, bundle.host());
  EXPECT_EQ(previewer.waitShown(notes / "a.md")["kind"], "host-notice");
  const std::string text = previewer.eval("document.body.innerText").get<std::string>();
  EXPECT_NE(text.find("The previewer cannot start"), std::string::npos) << text;
  EXPECT_NE(text.find("ZarnokQuickLook, is missing"), std::string::npos) << text;
}

// A live re-render reads the scroll position from the page before it loads the
// new version; the reader may have moved on to another note by the answer.
TEST(ExtensionWindow, ALateAnswerForANoteLeftBehindIsDropped) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# A\n\nFirst version.\n");
  testing_support::writeFile(notes / "b.md", "# B\n");
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");
  previewer.waitForEvent("requested");
  previewer.waitForEvent("answered");
  previewer.send({{"do", "hold"}, {"scrollReads", true}});
  previewer.waitForEvent("hold");

  // A is saved: its new version waits for the scroll position, which is slow.
  testing_support::writeFile(notes / "a.md", "# A again\n\nSecond version.\n");
  previewer.waitForEvent("requested");
  previewer.waitForEvent("answered");
  EXPECT_TRUE(previewer.key("Right"));
  EXPECT_EQ(previewer.waitShown(notes / "b.md")["title"], "b.md");

  previewer.send({{"do", "hold"}, {"scrollReads", false}});
  previewer.waitForEvent("hold");
  // B stays: A's late answer never replaces it.
  EXPECT_EQ(previewer.evalUntil("document.querySelector('h1').textContent", "A again", 3s), "B");
  EXPECT_EQ(previewer.windows()[0]["title"], "b.md");
}

// An editor that saves every 300 ms, faster than the note renders (1 s): the
// render under way finishes and one more follows with the newest text.
TEST(ExtensionWindow, SavesFasterThanTheRenderStillShowNewVersions) {
  Desktop desktop;
  FakeBundle bundle(desktop);
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "late.md", "# Version 0\n");
  Previewer previewer(desktop, {notes / "late.md"}, bundle.host());
  previewer.waitShown(notes / "late.md");
  for (int version = 1; version <= 10; ++version) {
    testing_support::writeFile(notes / "late.md", "# Version " + std::to_string(version) + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Versions written while the saves went on were shown before they ended...
  previewer.windows();
  EXPECT_GE(std::count_if(previewer.events().begin(), previewer.events().end(),
                          [](const Json& event) { return event.value("event", "") == "shown"; }),
            2)
      << previewer.dump();
  // ...and the last one is shown in the end.
  EXPECT_EQ(previewer.evalUntil("document.querySelector('h1').textContent", "Version 10", 10s), "Version 10");
  for (const auto& line : bundle.sentLines()) EXPECT_FALSE(line.contains("cancel")) << line;
}

// Held Right passes notes whose pages have not come yet: the title names the
// note whose page is painted, and changes with the page.
TEST(ExtensionWindow, TheTitleChangesWithThePage) {
  Desktop desktop;
  FakeBundle bundle(desktop);
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# A\n");
  testing_support::writeFile(notes / "slow.md", "# Never rendered\n");
  testing_support::writeFile(notes / "z.md", "# Z\n");
  Previewer previewer(desktop, {notes / "a.md"}, bundle.host());
  EXPECT_EQ(previewer.waitShown(notes / "a.md")["title"], "a.md");

  EXPECT_TRUE(previewer.key("Right"));
  previewer.waitFor([&](const Json& event) {
    return event.value("event", "") == "requested" && event.value("note", "") == (notes / "slow.md").string();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const Json window = previewer.windows()[0];
  EXPECT_EQ(window["note"], (notes / "slow.md").string());
  EXPECT_EQ(window["title"], "a.md") << "a's page is still painted";
  EXPECT_EQ(previewer.eval("document.querySelector('h1').textContent"), "A");

  EXPECT_TRUE(previewer.key("Right"));
  EXPECT_EQ(previewer.waitShown(notes / "z.md")["title"], "z.md");
  EXPECT_EQ(previewer.windows()[0]["title"], "z.md");
}
