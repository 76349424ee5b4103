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

TEST(LiveWatch, WatchesTheNoteAndTheImagesTheRendererCouldAttach) {
  const std::filesystem::path note = "/notes/day/Note.md";
  std::string deep;
  for (int i = 0; i < 32; ++i) deep += "d/";
  struct Case {
    std::string text;
    std::vector<std::filesystem::path> images;  // watched besides the note
  };
  const Case cases[] = {
      {"![a](a.png) ![again](./a.png) ![[sub/d.png]] ![c](sub/../C.JPEG)",
       {"/notes/day/a.png", "/notes/day/sub/d.png", "/notes/day/C.JPEG"}},
      {"![b](b%20c.png?v=2#x) ![w](w.webp) ![g](g.gif) ![j](j.jpg)",
       {"/notes/day/b c.png", "/notes/day/w.webp", "/notes/day/g.gif", "/notes/day/j.jpg"}},
      // Nothing the renderer refuses: above the folder, absolute, not an image,
      // not UTF-8 once decoded, remote, deeper or longer than it reads.
      {"![up](../shared/b.png) ![up](sub/../../x.png) ![abs](/etc/x.png) ![pdf](doc.pdf) ![md](Note.md)", {}},
      {"![bad](%FF.png) ![r](http://x/y.png) ![deep](" + deep + "x.png) ![long](" + std::string(2050, 'x') +
           ".png)",
       {}},
      {"![deep enough](" + deep.substr(2) + "x.png)", {"/notes/day/" + deep.substr(2) + "x.png"}},
  };
  for (const auto& c : cases) {
    std::vector<std::filesystem::path> expected{note};
    expected.insert(expected.end(), c.images.begin(), c.images.end());
    EXPECT_EQ(LiveWatch::filesToWatch(note, c.text), expected) << c.text;
  }
}

TEST(LiveWatch, AHostileNoteOfManyReferencesIsWatchedWithinBounds) {
  // 16,000 image references (under the note limit) in 100 folders, each named
  // four times: every file once, and a bounded number of folders, the note's own
  // among them.
  const std::filesystem::path note = "/notes/Note.md";
  std::string text;
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 4000; ++i)
      text += "![](" + std::to_string(i % 100) + "/" + std::to_string(i) + ".png)";
  }
  ASSERT_LE(text.size(), static_cast<size_t>(PreviewFiles::documentLimit));
  const auto files = LiveWatch::filesToWatch(note, text);
  ASSERT_EQ(files.size(), 4001u);
  EXPECT_EQ(files[1], "/notes/0/0.png");
  EXPECT_EQ(files[4000], "/notes/99/3999.png");
  const auto folders = LiveWatch::foldersToWatch(files);
  ASSERT_EQ(folders.size(), LiveWatch::folderLimit);
  EXPECT_EQ(folders[0], "/notes");
  EXPECT_EQ(folders[1], "/notes/0");
  EXPECT_EQ(LiveWatch::foldersToWatch({note, "/notes/a.png", "/notes/x/b.png", "/notes/x/c.png"}),
            (std::vector<std::filesystem::path>{"/notes", "/notes/x"}));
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
