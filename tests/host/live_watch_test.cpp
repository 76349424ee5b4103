#include "host/live_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/preview_files.h"

TEST(LiveWatch, FindsTheImageReferencesOfEveryForm) {
  struct Case {
    std::string text;
    std::vector<std::string_view> references;
  };
  const Case cases[] = {
      {"![sun](horizon.png)", {"horizon.png"}},
      {"![sun](img/a%20b.png \"title\") and ![x](<my pic.png>)", {"img/a%20b.png", "my pic.png"}},
      {"![a [nested] alt](n.png)", {"n.png"}},
      {"![sun][s]\n\n[s]: sun.png\n   [t]: <t t.png> \"x\"\n", {"sun.png", "t t.png"}},
      {"<img src=\"a.png\"> <IMG alt=x SRC='b.gif'> <img src=c.webp>", {"a.png", "b.gif", "c.webp"}},
      {"![[photo.jpg]] ![[scan.png|300]] [[Another Note]]", {"photo.jpg", "scan.png"}},
      {"![(paren)](a(1).png)", {"a(1).png"}},
      // Remote images are never loaded, so never watched; footnotes are not links.
      {"![r](https://example.com/a.png) ![p](//host/a.png) <img src=\"data:image/png;base64,x\">\n[^1]: "
       "note.png",
       {}},
      {"text ![ unclosed and ![](", {}},
      {"<imgsrc=\"a.png\"> <img>", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(LiveWatch::imageReferences(c.text), c.references) << c.text;
}

TEST(LiveWatch, WatchesTheNoteAndItsLocalImagesResolved) {
  const std::filesystem::path note = "/notes/day/Note.md";
  const auto files = LiveWatch::filesToWatch(
      note,
      "![a](a.png) ![b](../shared/b%20c.png?v=2#x) ![again](./a.png) ![[sub/d.png]] ![r](http://x/y.png)");
  EXPECT_EQ(files, (std::vector<std::filesystem::path>{"/notes/day/Note.md", "/notes/day/a.png",
                                                       "/notes/shared/b c.png", "/notes/day/sub/d.png"}));
}

TEST(LiveWatch, ScansANoteOfOpenersWithoutClosersInLinearTime) {
  // At the document limit, a note of nothing but openers would take minutes if
  // each scan ran to the end of the text; the scan limit keeps it linear.
  for (const std::string unit : {"![", "<img ", "![[", "![a](((("}) {
    std::string text;
    while (text.size() < static_cast<size_t>(PreviewFiles::documentLimit)) text += unit;
    EXPECT_LE(LiveWatch::imageReferences(text).size(), text.size()) << unit;
  }
}
