#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/host/previewer_process.h"
#include "tests/host/x_pointer.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

namespace {

// A note long enough to scroll, with a footnote, a web link and links to notes.
std::string longNote(const std::string& title) {
  std::string text = "# " + title +
                     "\n\nSee [[Other Note]], [the sibling](sibling.md), [the web](https://example.com/x) "
                     "and a footnote.[^1]\n\n";
  for (int i = 0; i < 80; ++i)
    text += "Paragraph " + std::to_string(i) + " of the note, long enough to wrap.\n\n";
  return text + "[^1]: The footnote at the end.\n";
}


}  // namespace

TEST(NavigationWindow, LeftAndRightStepThroughTheFolderInNaturalOrder) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  for (const char* name : {"Note 1.md", "Note 2.md", "Note 10.md"})
    testing_support::writeFile(notes / name, "# x\n");
  testing_support::writeFile(notes / "Note 3.png", "not a note");
  Previewer previewer(desktop, {notes / "Note 1.md"});
  previewer.waitShown(notes / "Note 1.md");

  struct Step {
    const char* key;
    const char* shows;  // the note shown afterwards
  };
  const Step steps[] = {{"Right", "Note 2.md"}, {"Right", "Note 10.md"}, {"Right", "Note 10.md"},
                        {"Left", "Note 2.md"},  {"Left", "Note 1.md"},   {"Left", "Note 1.md"}};
  std::string shown = "Note 1.md";
  for (const auto& step : steps) {
    EXPECT_TRUE(previewer.key(step.key));
    if (step.shows != shown) {
      const Json event = previewer.waitShown(notes / step.shows);
      EXPECT_EQ(event["title"], step.shows);
      EXPECT_EQ(event["window"], 1) << "the same window shows the next note";
      shown = step.shows;
    }
    EXPECT_EQ(previewer.windows()[0]["note"], (notes / shown).string()) << step.key;
  }
}

// One host shows every window: a name or a fragment that is not UTF-8 must
// reach the title readably and end nothing.
TEST(NavigationWindow, NamesAndFragmentsThatAreNotUtf8AreShown) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# a\n\n[to b](b.md#%FF)\n");
  testing_support::writeFile(notes / "b.md", "# b\n");
  testing_support::writeFile(notes / "caf\xe9.md", "# Latin-1\n");
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");

  EXPECT_EQ(previewer.eval("document.querySelector('a').click(); 0"), 0);
  EXPECT_EQ(previewer.waitShown(notes / "b.md")["window"], 1);
  EXPECT_TRUE(previewer.key("Right"));
  // The name as GLib shows it: the byte that is not UTF-8 is a replacement character.
  const Json shown = previewer.waitFor([](const Json& event) {
    return event.value("event", "") == "shown" && event.value("title", "") == "caf\uFFFD.md";
  });
  EXPECT_EQ(shown["kind"], "page");
  EXPECT_TRUE(previewer.key("Left"));
  previewer.waitShown(notes / "b.md");
  EXPECT_EQ(previewer.windows().size(), 1u);
}

TEST(NavigationWindow, LinksScrollOpenNotesOrGoToTheDefaultApplication) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "Start.md", longNote("Start"));
  testing_support::writeFile(notes / "Other Note.md", "# Other\n\nBack to [[Start]].\n");
  testing_support::writeFile(notes / "sibling.md", "# Sibling\n");
  Previewer previewer(desktop, {notes / "Start.md"});
  previewer.waitShown(notes / "Start.md");
  auto click = [&](const std::string& selector) {
    EXPECT_EQ(previewer.eval("document.querySelector(\"" + selector + "\").click(); 0"), 0) << selector;
  };

  // The footnote is within the page: it scrolls there, and the note stays.
  EXPECT_EQ(previewer.eval("scrollY"), 0);
  click("a[href^='#fn']");
  EXPECT_EQ(previewer.evalUntil("scrollY > 1000", true), true);

  click("a[href^='https:']");
  EXPECT_EQ(previewer.waitForEvent("external")["uri"], "https://example.com/x");
  EXPECT_EQ(previewer.windows()[0]["note"], (notes / "Start.md").string());

  // Links to notes open them in the same window: a wiki link, and back.
  click("a.wikilink");
  EXPECT_EQ(previewer.waitShown(notes / "Other Note.md")["window"], 1);
  click("a.wikilink");
  EXPECT_EQ(previewer.waitShown(notes / "Start.md")["window"], 1);
  click("a[href='sibling.md']");
  EXPECT_EQ(previewer.waitShown(notes / "sibling.md")["window"], 1);

  EXPECT_EQ(previewer.windows().size(), 1u);
  EXPECT_EQ(desktop.opened(), "https://example.com/x\n");
}

TEST(NavigationWindow, KeysScrollZoomFindCopyAndClose) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "Long.md", longNote("Long"));
  Previewer previewer(desktop, {notes / "Long.md"});
  previewer.waitShown(notes / "Long.md");
  const int page = previewer.eval("innerHeight").get<int>();
  const int bottom = previewer.eval("document.documentElement.scrollHeight - innerHeight").get<int>();
  ASSERT_GT(bottom, 2 * page);

  struct Case {
    const char* key;
    int scrollY;  // where the page is afterwards
  };
  const Case scrolling[] = {{"End", bottom}, {"Home", 0}, {"Down", 48},
                            {"Down", 96},    {"Up", 48},  {"Page_Down", 48 + page * 9 / 10},
                            {"Page_Up", 48}};
  for (const auto& c : scrolling) {
    EXPECT_TRUE(previewer.key(c.key)) << c.key;
    EXPECT_NEAR(previewer.eval("scrollY").get<double>(), c.scrollY, 1.0) << c.key;
  }

  struct Zoom {
    const char* key;
    double level;
  };
  const Zoom zooming[] = {
      {"<Control>plus", 1.1}, {"<Control>equal", 1.21}, {"<Control>minus", 1.1}, {"<Control>0", 1.0}};
  for (const auto& z : zooming) {
    EXPECT_TRUE(previewer.key(z.key)) << z.key;
    EXPECT_NEAR(previewer.windows()[0]["zoom"].get<double>(), z.level, 0.001) << z.key;
  }

  previewer.eval("getSelection().selectAllChildren(document.querySelector('h1')); 0");
  EXPECT_TRUE(previewer.key("<Control>c"));
  // The copy travels through the web process; read until it has arrived.
  Json copied;
  for (int attempt = 0; attempt < 50 && copied != "Long"; ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    previewer.send({{"do", "clipboard"}});
    copied = previewer.waitForEvent("clipboard")["text"];
  }
  EXPECT_EQ(copied, "Long");

  EXPECT_FALSE(previewer.windows()[0]["searching"]);
  EXPECT_TRUE(previewer.key("<Control>f"));
  EXPECT_TRUE(previewer.windows()[0]["searching"]);
  // Typing in the find bar is not a command: Space is a space there.
  EXPECT_FALSE(previewer.key("space"));
  EXPECT_EQ(previewer.windows().size(), 1u);
}

TEST(NavigationWindow, SpaceAndEscapeCloseTheWindow) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# a\n");
  for (const char* key : {"space", "Escape"}) {
    Previewer previewer(desktop, {notes / "a.md"});
    previewer.waitShown(notes / "a.md");
    EXPECT_TRUE(previewer.key(key));
    EXPECT_EQ(previewer.waitForEvent("closed")["window"], 1) << key;
    EXPECT_TRUE(previewer.windows().empty()) << key;
  }
}

TEST(NavigationWindow, FindCountsTheMatchesAndALinkToNoNoteSaysSo) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(
      notes / "a.md", "# Apples\n\nAn apple, another apple.\n\nSee [[Nowhere]] and [gone](sub/gone.md).\n");
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");

  struct Step {
    Json command;
    std::string found;
  };
  const Step steps[] = {
      {{{"do", "find"}, {"text", "apple"}}, "1 of 3"}, {{{"do", "find"}, {"step", 1}}, "2 of 3"},
      {{{"do", "find"}, {"step", 1}}, "3 of 3"},       {{{"do", "find"}, {"step", 1}}, "1 of 3"},
      {{{"do", "find"}, {"step", -1}}, "3 of 3"},      {{{"do", "find"}, {"text", "pear"}}, "No matches"},
  };
  for (const auto& step : steps) {
    previewer.send(step.command);
    previewer.waitForEvent("find");
    EXPECT_EQ(previewer.windowSays("found", step.found), step.found) << step.command;
  }
  // A search that finds nothing leaves no match of the one before marked.
  EXPECT_EQ(previewer.eval("getSelection().toString()"), "");

  EXPECT_EQ(previewer.eval("document.querySelector('a.wikilink').click(); 0"), 0);
  EXPECT_EQ(previewer.waitForEvent("missing")["note"], (notes / "Nowhere.md").string());
  EXPECT_EQ(previewer.windowSays("message", "There is no note “Nowhere.md” in this folder."),
            "There is no note “Nowhere.md” in this folder.");
  EXPECT_EQ(previewer.eval("document.querySelector('a[href=\"sub/gone.md\"]').click(); 0"), 0);
  EXPECT_EQ(previewer.waitForEvent("missing")["note"], (notes / "sub/gone.md").string());
  // The message fades; the window still shows the note it showed.
  EXPECT_EQ(previewer.windowSays("message", ""), "");
  EXPECT_EQ(previewer.windows()[0]["note"], (notes / "a.md").string());
}

// Documentation folders, vaults and dotfile setups hold notes that are symbolic
// links: the window shows the target under the link's name, with the images
// beside the target, and follows the target's edits.
TEST(NavigationWindow, ANoteThatIsASymbolicLinkShowsItsTarget) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  const auto real = desktop / "elsewhere";
  testing_support::writeFile(real / "README.md", "# The target\n\n![dot](dot.png)\n");
  std::filesystem::copy_file(std::filesystem::path(ZARNOK_SOURCE_DIR) / "docs/preview-light.png",
                             real / "dot.png");
  std::filesystem::create_directories(notes);
  std::filesystem::create_symlink(real / "README.md", notes / "link.md");
  Previewer previewer(desktop, {notes / "link.md"});
  const Json shown = previewer.waitShown(notes / "link.md");
  EXPECT_EQ(shown["kind"], "page");
  EXPECT_EQ(shown["title"], "link.md");
  EXPECT_EQ(shown["missed"], 0);
  EXPECT_EQ(previewer.eval("document.querySelector('h1').textContent"), "The target");
  EXPECT_EQ(previewer.evalUntil("document.querySelector('img').naturalWidth > 0", true), true);

  testing_support::writeFile(real / "README.md", "# The target, edited\n");
  previewer.waitShown(notes / "link.md");
  EXPECT_EQ(previewer.eval("document.querySelector('h1').textContent"), "The target, edited");
}

// The reader opened a details element and closed a callout: a live re-render
// keeps them so, as it keeps the scroll position.
TEST(NavigationWindow, OpenedAndClosedDetailsSurviveALiveRerender) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  const std::string body =
      "<details><summary>More</summary>\n\nHidden\n\n</details>\n\n> [!tip]- Spoiler\n> Folded\n\n"
      "> [!faq]+ Question\n> Open\n";
  testing_support::writeFile(notes / "a.md", "# A\n\n" + body);
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");
  const std::string states = "[...document.querySelectorAll('details')].map(d => d.open)";
  EXPECT_EQ(previewer.eval(states), Json::parse("[false, false, true]"));
  previewer.eval(
      "{ const d = document.querySelectorAll('details'); d[0].open = true; d[2].open = false; } 0");
  EXPECT_EQ(previewer.eval(states), Json::parse("[true, false, false]"));

  testing_support::writeFile(notes / "a.md", "# A, edited\n\n" + body);
  previewer.waitShown(notes / "a.md");
  EXPECT_EQ(previewer.evalUntil("document.querySelector('h1').textContent", "A, edited"), "A, edited");
  EXPECT_EQ(previewer.evalUntil(states, Json::parse("[true, false, false]")),
            Json::parse("[true, false, false]"));
}

// The window has no decorations on the virtual display and stands at its
// origin, so a place in the page is a place on the screen.
TEST(NavigationWindow, TheStatusLineTellsWhereTheLinkUnderThePointerLeads) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(
      notes / "a.md",
      "# A\n\nSee [the orchard](Orchard), [[Nowhere]] and [the web](https://example.com/page).\n");
  testing_support::writeFile(notes / "Orchard.md", "# Orchard\n");
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");
  // A link to a note that is not there is marked on the page, and only that one.
  EXPECT_EQ(previewer.evalUntil(
                "[...document.querySelectorAll('a')].map(a => a.hasAttribute('data-zarnok-missing'))",
                Json{false, true, false}),
            (Json{false, true, false}));
  EXPECT_EQ(previewer.eval("getComputedStyle(document.querySelector('a.wikilink')).textDecorationStyle"),
            "dashed");
  // The status line once the pointer is over `selector`, read until it says
  // `expected` or a few seconds have passed.
  auto statusOver = [&](const std::string& selector, const std::string& expected) {
    const Json place =
        previewer.eval("(r => [Math.round(r.left + 4), Math.round(r.top + 4)])(document.querySelector(\"" +
                       selector + "\").getBoundingClientRect())");
    EXPECT_TRUE(x_pointer::pointAt(place[0].get<int>(), place[1].get<int>())) << selector;
    std::string status;
    for (int attempt = 0; attempt < 50; ++attempt) {
      status = previewer.windows()[0].value("status", "");
      if (status == expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return status;
  };
  const std::string orchard = (notes / "Orchard.md").string();
  EXPECT_EQ(statusOver("a[href='Orchard']", orchard), orchard);
  EXPECT_EQ(statusOver("a[href^='https:']", "https://example.com/page"), "https://example.com/page");
  const std::string nowhere = (notes / "Nowhere.md").string() + " — no such note";
  EXPECT_EQ(statusOver("a.wikilink", nowhere), nowhere);
  if (const char* folder = std::getenv("ZARNOK_TEST_SCREENSHOTS")) {
    previewer.send({{"do", "screenshot"},
                    {"whole", true},
                    {"path", (std::filesystem::path(folder) / "missing-link.png").string()}});
    EXPECT_TRUE(previewer.waitForEvent("screenshot").value("saved", false));
  }
  EXPECT_EQ(statusOver("h1", ""), "");
}

// Ctrl+P is GTK's print dialog, whose "Print to File" makes a PDF of the page
// with its print styles; the hook prints as that choice does.
TEST(NavigationWindow, ThePagePrintsToAPdf) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# Printed\n\n```\n" + std::string(300, 'x') + "\n```\n");
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");
  const auto pdf = desktop / "a.pdf";
  previewer.send({{"do", "print"}, {"path", pdf.string()}});
  previewer.waitForEvent("printed");
  const std::string bytes = testing_support::readFile(pdf);
  EXPECT_TRUE(bytes.starts_with("%PDF-")) << bytes.substr(0, 16);
  EXPECT_GT(bytes.size(), 1000u);
}
