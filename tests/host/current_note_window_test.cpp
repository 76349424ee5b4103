// The window shows the note as the disk has it now: however replies arrive,
// whatever the note's images are called, whatever became of a linked note, and
// never a notice kept from an earlier attempt.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/previewer_process.h"
#include "tests/support/test_images.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

namespace {

const char* headingScript = "document.querySelector('h1') ? document.querySelector('h1').textContent : ''";

void waitReady(Previewer& previewer, const std::filesystem::path& note) {
  previewer.waitFor([&](const Json& event) {
    return event.value("event", "") == "ahead-ready" && event.value("note", "") == note.string();
  });
}

// Waits until nothing runs ahead in the window any more.
bool aheadSettled(Previewer& previewer) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    const Json windows = previewer.windows();
    if (!windows.empty() && windows[0].value("aheadRunning", 1) == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

}  // namespace

// Two versions saved one after the other, whose replies are read and parsed
// on worker threads and so may be ready in either order: the newer one stays
// on screen. Held, then let go in the order they were read, the older reply
// comes first and must not make the newer look outdated.
TEST(CurrentNoteWindow, TheNewestVersionStaysWhateverOrderItsRepliesAreReadIn) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# V0\n");
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");
  previewer.waitForEvent("answered");  // V0's

  previewer.send({{"do", "hold"}, {"replyReads", true}});
  previewer.waitForEvent("hold");
  testing_support::writeFile(notes / "a.md", "# V1\n");
  previewer.waitForEvent("answered");
  testing_support::writeFile(notes / "a.md", "# V2\n");
  previewer.waitForEvent("answered");
  previewer.send({{"do", "hold"}, {"replyReads", false}});
  previewer.waitForEvent("hold");

  EXPECT_EQ(previewer.evalUntil(headingScript, "V2", 10s), "V2") << previewer.dump();
  std::this_thread::sleep_for(500ms);  // nothing older comes after it
  EXPECT_EQ(previewer.eval(headingScript), "V2");
}

// A linked note made ready, then the link pointed at another note or replaced
// by a file renamed over it (as editors save): Right shows what the name leads
// to now, and follows it live.
TEST(CurrentNoteWindow, AReadyReplyOfALinkedNoteGoesWithTheLink) {
  struct Case {
    const char* change;
    std::function<void(const std::filesystem::path& folder)> apply;
    const char* heading;  // of b.md afterwards
    const char* edited;   // the file whose edit b.md shows then
  };
  const Case cases[] = {
      {"pointed at another note",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_symlink("y.md", folder / "b.tmp");
         std::filesystem::rename(folder / "b.tmp", folder / "b.md");
       },
       "Target Y", "y.md"},
      {"a file renamed over it",
       [](const std::filesystem::path& folder) {
         testing_support::writeFile(folder / "b.tmp", "# Saved over\n");
         std::filesystem::rename(folder / "b.tmp", folder / "b.md");
       },
       "Saved over", "b.md"},
  };
  for (const auto& c : cases) {
    Desktop desktop;
    const auto notes = desktop / "notes";
    testing_support::writeFile(notes / "a.md", "# A\n");
    testing_support::writeFile(notes / "x.md", "# Target X\n");
    testing_support::writeFile(notes / "y.md", "# Target Y\n");
    std::filesystem::create_symlink("x.md", notes / "b.md");
    Previewer previewer(desktop, {notes / "a.md"});
    previewer.waitShown(notes / "a.md");
    waitReady(previewer, notes / "b.md");

    c.apply(notes);
    EXPECT_TRUE(previewer.key("Right"));
    const Json shown = previewer.waitShown(notes / "b.md");
    EXPECT_FALSE(shown.value("ready", true)) << c.change << "\n" << previewer.dump();
    EXPECT_EQ(previewer.eval(headingScript), c.heading) << c.change;
    testing_support::writeFile(notes / c.edited, "# Edited\n");
    EXPECT_EQ(previewer.evalUntil(headingScript, "Edited", 10s), "Edited") << c.change;
  }
}

// Images whose names the note writes escaped, as Markdown and HTML allow: the
// window follows the files the renderer attached, not names read its own way.
// Each is redrawn in turn, and the page shows the new picture.
TEST(CurrentNoteWindow, ImagesWithEscapedNamesAreFollowedLive) {
  struct Case {
    const char* written;  // in the note
    const char* file;     // the file it names
  };
  const Case cases[] = {
      {"![x](my\\_img.png)", "my_img.png"},
      {"<img alt=\"x\" src=\"a&amp;b.png\">", "a&b.png"},
      {"![x](caf&eacute;.png)", "caf\xC3\xA9.png"},
      {"![x](<two words.png>)", "two words.png"},
      {"![x](per%25cent.png)", "per%cent.png"},
      {"![x][ref]\n\n[ref]: ref&#95;img.png", "ref_img.png"},
      {"![x](sub/dir\\_x.png)", "sub/dir_x.png"},
  };
  Desktop desktop;
  const auto notes = desktop / "notes";
  std::string text = "# Pictures\n\n";
  for (const auto& c : cases) {
    text += std::string(c.written) + "\n\n";
    testing_support::writeFile(notes / c.file, testing_support::pngImage(3, 2));
  }
  testing_support::writeFile(notes / "a.md", text);
  Previewer previewer(desktop, {notes / "a.md"});
  const Json shown = previewer.waitShown(notes / "a.md");
  ASSERT_EQ(shown["missed"], 0);
  const std::string widths = "[...document.images].map(i => i.naturalWidth)";
  Json expected = Json::array();
  for (size_t i = 0; i < std::size(cases); ++i) expected.push_back(3);
  ASSERT_EQ(previewer.evalUntil(widths, expected), expected) << "every image attached";

  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto width = static_cast<std::uint32_t>(10 + i);
    testing_support::writeFile(notes / cases[i].file, testing_support::pngImage(width, 2));
    expected[i] = width;
    EXPECT_EQ(previewer.evalUntil(widths, expected, 10s), expected) << cases[i].written;
  }
}

// The same names, for a reply made ready ahead: redrawn after it was ready,
// Right shows the new picture, never the kept one.
TEST(CurrentNoteWindow, AReadyReplyWithAnEscapedImageNameGoesStaleWithTheImage) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# A\n");
  testing_support::writeFile(notes / "b.md", "# B\n\n![x](my\\_img.png) <img alt=\"y\" src=\"a&amp;b.png\">\n");
  testing_support::writeFile(notes / "my_img.png", testing_support::pngImage(3, 2));
  testing_support::writeFile(notes / "a&b.png", testing_support::pngImage(3, 2));
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");
  waitReady(previewer, notes / "b.md");
  testing_support::writeFile(notes / "a&b.png", testing_support::pngImage(9, 2));
  EXPECT_TRUE(previewer.key("Right"));
  EXPECT_FALSE(previewer.waitShown(notes / "b.md").value("ready", true)) << previewer.dump();
  EXPECT_EQ(previewer.eval("[...document.images].map(i => i.naturalWidth)"), Json::array({3, 9}));
}

// A notice (here: the note is over the size limit) says how one attempt went:
// neither the one made ahead nor the one shown is kept to be shown again.
TEST(CurrentNoteWindow, ANoticeIsNeverShownFromTheReadyReplies) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# A\n");
  testing_support::writeFile(notes / "b.md", "# Big\n\n" + std::string(300 * 1024, 'x') + "\n");
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");
  previewer.waitFor([&](const Json& event) {
    return event.value("event", "") == "ahead" && event.value("note", "") == (notes / "b.md").string();
  });
  ASSERT_TRUE(aheadSettled(previewer));
  EXPECT_TRUE(previewer.key("Right"));
  Json shown = previewer.waitShown(notes / "b.md");
  EXPECT_FALSE(shown.value("ready", true)) << previewer.dump();
  EXPECT_EQ(shown["kind"], "notice");
  EXPECT_TRUE(previewer.key("Left"));
  previewer.waitShown(notes / "a.md");
  EXPECT_TRUE(previewer.key("Right"));
  shown = previewer.waitShown(notes / "b.md");
  EXPECT_FALSE(shown.value("ready", true)) << previewer.dump();
  EXPECT_EQ(shown["kind"], "notice");
}
