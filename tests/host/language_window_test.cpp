#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/host/previewer_process.h"
#include "tests/host/x_pointer.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

// A German user, with the language taken from the environment as GNOME
// applications take it (LANGUAGE before LC_ALL, LC_MESSAGES and LANG), reads
// the window's own words in German: the page's menu, the find bar's count and
// the message at the bottom. C.UTF-8 is there on every Debian system, and a
// locale that is not "C" lets LANGUAGE choose.
TEST(LanguageWindow, AGermanUserReadsTheMenuTheFindBarAndMessagesInGerman) {
  Desktop desktop;
  desktop.add("LC_ALL=C.UTF-8");
  desktop.add("LANGUAGE=de");
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md",
                             "# Äpfel\n\nAn apple, another apple and [the web](https://example.com/x).\n\n"
                             "One more apple. See [[Nowhere]].\n");
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");

  // The page's menu over a link: the window's items, and WebKit's own that it keeps.
  const Json place = previewer.eval(
      "(r => [Math.round(r.left + 4), Math.round(r.top + 4)])(document.querySelector('a[href^=\"https:\"]')"
      ".getBoundingClientRect())");
  ASSERT_TRUE(x_pointer::pointAt(place[0].get<int>(), place[1].get<int>(), 3));
  Json labels = Json::array();
  for (int attempt = 0; attempt < 100 && labels.empty(); ++attempt) {
    previewer.send({{"do", "page-menu"}});
    labels = previewer.waitForEvent("page-menu")["labels"];
    if (labels.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  for (const char* label : {"Link kopieren", "Drucken…", "Schriften…"}) {
    EXPECT_TRUE(std::find(labels.begin(), labels.end(), label) != labels.end()) << label << " in " << labels;
  }
  for (const char* english : {"Copy Link", "Print…", "Fonts…", "Select All"}) {
    EXPECT_TRUE(std::find(labels.begin(), labels.end(), english) == labels.end()) << english << " in " << labels;
  }

  // The window's main menu.
  previewer.send({{"do", "menu"}});
  const Json mainMenu = previewer.waitForEvent("menu")["labels"];
  for (const char* label : {"Suchen…", "Drucken…", "Vergrößern", "Tastenkürzel", "Schließen"}) {
    EXPECT_TRUE(std::find(mainMenu.begin(), mainMenu.end(), label) != mainMenu.end()) << label << " in " << mainMenu;
  }

  // The find bar counts in German.
  previewer.send({{"do", "find"}, {"text", "apple"}});
  previewer.waitForEvent("find");
  EXPECT_EQ(previewer.windowSays("found", "1 von 3"), "1 von 3");
  previewer.send({{"do", "find"}, {"step", 1}});
  previewer.waitForEvent("find");
  EXPECT_EQ(previewer.windowSays("found", "2 von 3"), "2 von 3");
  previewer.send({{"do", "find"}, {"text", "pear"}});
  previewer.waitForEvent("find");
  EXPECT_EQ(previewer.windowSays("found", "Keine Treffer"), "Keine Treffer");
  previewer.send({{"do", "find"}, {"text", "apple"}});
  previewer.waitForEvent("find");
  EXPECT_EQ(previewer.windowSays("found", "1 von 3"), "1 von 3");

  // A link to no note says so in German, with the German quotation marks.
  EXPECT_EQ(previewer.eval("document.querySelector('a.wikilink').click(); 0"), 0);
  EXPECT_EQ(previewer.waitForEvent("missing")["note"], (notes / "Nowhere.md").string());
  const std::string message = "In diesem Ordner gibt es keine Notiz „Nowhere.md“.";
  EXPECT_EQ(previewer.windowSays("message", message), message);
  if (const char* folder = std::getenv("ZARNOK_TEST_SCREENSHOTS")) {
    // Once the message has faded in (400 ms), with the find bar still open.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    previewer.send({{"do", "screenshot"},
                    {"whole", true},
                    {"path", (std::filesystem::path(folder) / "german-window.png").string()}});
    EXPECT_TRUE(previewer.waitForEvent("screenshot").value("saved", false));
  }
}
