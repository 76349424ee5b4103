#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/host/previewer_process.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

namespace {

std::string paragraphs(const std::string& word, int count) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += word + " " + std::to_string(i) + " of the note, long enough to be read line by line.\n\n";
  return text;
}

// Where paragraph `n` begins, in CSS pixels from the top of the view.
std::string paragraphTop(int n) {
  return "Math.round([...document.querySelectorAll('p')].find(p => p.textContent.startsWith('Paragraph " +
         std::to_string(n) + " ')).getBoundingClientRect().top)";
}

// Scrolls so that paragraph `n` begins `into` pixels above the top of the view.
std::string scrollIntoParagraph(int n, int into) {
  return "{ const p = [...document.querySelectorAll('p')].find(p => p.textContent.startsWith('Paragraph " +
         std::to_string(n) + " ')); scrollTo(0, p.getBoundingClientRect().top + scrollY + " +
         std::to_string(into) + "); } " + paragraphTop(n);
}

// Where a test keeps the pictures it takes: $ZARNOK_TEST_SCREENSHOTS when set
// (to look at them), else the test's own folder.
std::filesystem::path screenshot(const Desktop& desktop, const std::string& name) {
  const char* folder = std::getenv("ZARNOK_TEST_SCREENSHOTS");
  return (folder != nullptr ? std::filesystem::path(folder) : desktop.root()) / (name + ".png");
}

}  // namespace

// Ten paragraphs saved at the top of a long note move the text being read down
// by some 440 pixels: the reader stays on the same words, not the same pixel.
TEST(ReadingPlaceWindow, TextAddedAboveKeepsTheBlockBeingRead) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  const std::string title = "# Long\n\n";
  testing_support::writeFile(notes / "long.md", title + paragraphs("Paragraph", 80));
  Previewer previewer(desktop, {notes / "long.md"});
  previewer.waitShown(notes / "long.md");
  // Twelve pixels into the paragraph, give or take the rounding of its place.
  const Json into = previewer.eval(scrollIntoParagraph(40, 12));
  EXPECT_NEAR(into.get<double>(), -12, 1);

  testing_support::writeFile(notes / "long.md",
                             title + paragraphs("Added", 10) + paragraphs("Paragraph", 80));
  previewer.waitShown(notes / "long.md");
  EXPECT_EQ(previewer.evalUntil("document.body.innerText.includes('Added 9 ')", true), true);
  EXPECT_EQ(previewer.eval(paragraphTop(40)), into);

  // Removed again: back up by as much.
  testing_support::writeFile(notes / "long.md", title + paragraphs("Paragraph", 80));
  previewer.waitShown(notes / "long.md");
  EXPECT_EQ(previewer.evalUntil("document.body.innerText.includes('Added 9 ')", false), false);
  EXPECT_EQ(previewer.eval(paragraphTop(40)), into);

  // The paragraph being read is itself rewritten: the view stays where it was.
  const Json before = previewer.eval("scrollY");
  std::string edited = paragraphs("Paragraph", 80);
  edited.replace(edited.find("Paragraph 40 of"), 15, "Paragraph 40, rewritten, of");
  testing_support::writeFile(notes / "long.md", title + edited);
  previewer.waitShown(notes / "long.md");
  EXPECT_EQ(previewer.evalUntil("document.body.innerText.includes('rewritten')", true), true);
  EXPECT_EQ(previewer.eval("scrollY"), before);

  previewer.send({{"do", "screenshot"}, {"path", screenshot(desktop, "reading-place-edit").string()}});
  EXPECT_TRUE(previewer.waitForEvent("screenshot").value("saved", false));
}

// Left, then Right back to a note: where the reader left it, not its top.
TEST(ReadingPlaceWindow, GoingBackToANoteReturnsToWhereTheReaderLeftIt) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# A\n\n" + paragraphs("Paragraph", 80));
  testing_support::writeFile(notes / "b.md", "# B\n\n" + paragraphs("Paragraph", 80));
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");
  const Json intoA = previewer.eval(scrollIntoParagraph(50, 7));
  EXPECT_NEAR(intoA.get<double>(), -7, 1);

  EXPECT_TRUE(previewer.key("Right"));
  previewer.waitShown(notes / "b.md");
  EXPECT_EQ(previewer.eval("scrollY"), 0) << "a note not seen before opens at its top";
  const Json intoB = previewer.eval(scrollIntoParagraph(20, 3));
  EXPECT_NEAR(intoB.get<double>(), -3, 1);

  EXPECT_TRUE(previewer.key("Left"));
  previewer.waitShown(notes / "a.md");
  EXPECT_EQ(previewer.eval(paragraphTop(50)), intoA);
  EXPECT_TRUE(previewer.key("Right"));
  previewer.waitShown(notes / "b.md");
  EXPECT_EQ(previewer.eval(paragraphTop(20)), intoB);

  previewer.send({{"do", "screenshot"}, {"path", screenshot(desktop, "reading-place-return").string()}});
  EXPECT_TRUE(previewer.waitForEvent("screenshot").value("saved", false));
}
