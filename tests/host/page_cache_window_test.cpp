#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "tests/host/previewer_process.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

namespace {

// A prepared reply whose page sets a line in the font attached as `name`, and
// reports the line's width in its title once the font is in.
std::string replyWithFont(const std::string& name, const std::string& font) {
  const std::string page =
      "<!DOCTYPE html><html><head><style>@font-face{font-family:Note;src:url(\"cid:" + name +
      "\");} span{font:40px Note;white-space:pre}</style></head>"
      "<body><span id=line>iiii WWWW mmmm</span></body></html>";
  return "Content-Type: multipart/related; type=\"text/html\"; boundary=\"b\"\r\n\r\n"
         "--b\r\nContent-Type: text/html; charset=utf-8\r\n\r\n" +
         page +
         "\r\n"
         "--b\r\nContent-Type: font/ttf\r\nContent-ID: <" +
         name + ">\r\n\r\n" + font + "\r\n--b--\r\n";
}

}  // namespace

// Fonts stay in WebKit's memory cache from page to page; a font that comes back
// under a known name with other bytes (fonts published anew) must not be met by
// the one cached before.
TEST(PageCacheWindow, AFontWithOtherBytesUnderAKnownNameIsNotTakenFromTheCache) {
  const std::filesystem::path fonts = "/usr/share/fonts/truetype/dejavu";
  const std::string sans = testing_support::readFile(fonts / "DejaVuSans.ttf");
  const std::string mono = testing_support::readFile(fonts / "DejaVuSansMono.ttf");
  Desktop desktop;
  FakeBundle bundle(desktop);
  const auto notes = desktop / "notes";
  // In folder order: the sans font as "font-1", the mono font as "font-1", and
  // the mono font under a name never served, which no cache can answer.
  const std::pair<const char*, std::string> replies[] = {{"a.md", replyWithFont("font-1", sans)},
                                                         {"b.md", replyWithFont("font-1", mono)},
                                                         {"c.md", replyWithFont("font-2", mono)}};
  for (const auto& [name, reply] : replies) {
    testing_support::writeFile(notes / name, "# replaced by the prepared reply\n");
    testing_support::writeFile(notes / (std::string(name) + ".mhtml"), reply);
  }
  const std::string width =
      "document.fonts.check('40px Note') && document.fonts.status === 'loaded' ? "
      "document.getElementById('line').getBoundingClientRect().width : -1";
  auto widthOnceLoaded = [&](Previewer& previewer) {
    Json value = -1;
    for (int attempt = 0; attempt < 100 && value == -1; ++attempt) {
      value = previewer.eval(width);
      if (value == -1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return value;
  };

  Previewer previewer(desktop, {notes / "a.md"}, bundle.host());
  previewer.waitShown(notes / "a.md");
  const Json sansWidth = widthOnceLoaded(previewer);
  ASSERT_TRUE(previewer.key("Right"));
  previewer.waitShown(notes / "b.md");
  const Json shownWidth = widthOnceLoaded(previewer);
  ASSERT_TRUE(previewer.key("Right"));
  previewer.waitShown(notes / "c.md");
  const Json monoWidth = widthOnceLoaded(previewer);

  ASSERT_NE(sansWidth, monoWidth) << "the two fonts must set the line to different widths";
  EXPECT_EQ(shownWidth, monoWidth) << "the second note was set in the first note's font";
}
