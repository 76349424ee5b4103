/*
 * Starts the previewer on a note inside a Desktop, waits until the note is shown, then reads the
 * result in two ways: from the event that reports the page, and by evaluating JavaScript in it.
 * The wait has to come first, since the scripts look at the document that is loaded. What settles
 * later, such as fonts or a changed colour preference, is polled with evalUntil, while settled
 * state is read once with eval.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/host/previewer_process.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

namespace {

const std::filesystem::path sample = std::filesystem::path(ZARNOK_SOURCE_DIR) / "samples/Welcome.md";

// What the page shows, read from the host's isolated world.
constexpr const char* pageState = R"(({
  images: [...document.images].map(i => ({src: i.getAttribute('src'), complete: i.complete, width: i.naturalWidth})),
  formulas: document.querySelectorAll('.katex').length,
  mathFont: getComputedStyle(document.querySelector('.katex .mathnormal')).fontFamily,
  fontsLoaded: [...document.fonts].filter(f => f.status === 'loaded').map(f => f.family),
  fontsFailed: [...document.fonts].filter(f => f.status === 'error').map(f => f.family),
  text: document.body.innerText
}))";

}  // namespace

TEST(SampleNoteWindow, ShowsTheNoteWithItsImageAndMathAndNothingMissing) {
  Desktop desktop;
  Previewer previewer(desktop, {sample});
  const Json shown = previewer.waitShown(sample);
  EXPECT_EQ(shown["kind"], "page");
  EXPECT_EQ(shown["title"], "Welcome.md");
  EXPECT_EQ(shown["missed"], 0) << "cid: requests that named no attachment";

  const Json windows = previewer.windows();
  // An assertion, not an expectation, because the next lines index the first window.
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0]["width"], 1040);
  EXPECT_EQ(windows[0]["height"], 760);

  // Fonts load as the text that uses them is laid out.
  EXPECT_EQ(previewer.evalUntil("document.fonts.status", "loaded"), "loaded");
  // Read only after the fonts have settled: earlier, fontsLoaded could lack a family that was
  // still on its way.
  const Json state = previewer.eval(pageState);
  ASSERT_EQ(state["images"].size(), 1u) << state.dump();
  EXPECT_EQ(state["images"][0]["src"], "cid:image-1");
  EXPECT_TRUE(state["images"][0]["complete"]);
  // A broken image also counts as complete, so only a natural width above zero shows that it was
  // decoded.
  EXPECT_GT(state["images"][0]["width"].get<int>(), 0) << "the image was not decoded";
  EXPECT_GE(state["formulas"].get<int>(), 3);
  // A search limited to position 0 yields 0 only if the family list begins with KaTeX_Math; a
  // fallback font in front would fail.
  EXPECT_EQ(state["mathFont"].get<std::string>().rfind("KaTeX_Math", 0), 0u) << state["mathFont"];
  const std::string loaded = state["fontsLoaded"].dump();
  EXPECT_NE(loaded.find("KaTeX_Math"), std::string::npos) << loaded;
  EXPECT_NE(loaded.find("KaTeX_Main"), std::string::npos) << loaded;
  EXPECT_TRUE(state["fontsFailed"].empty()) << state["fontsFailed"].dump();
  EXPECT_NE(state["text"].get<std::string>().find("Welcome to Zarnok"), std::string::npos);
  EXPECT_EQ(previewer.quit(), 0);
}

TEST(SampleNoteWindow, FollowsTheDesktopsColourPreferenceAsItChanges) {
  Desktop desktop;
  desktop.preferDark(true);
  Previewer previewer(desktop, {sample});
  previewer.waitShown(sample);
  const char* scheme =
      "[matchMedia('(prefers-color-scheme: dark)').matches, "
      "getComputedStyle(document.documentElement).backgroundColor]";
  // The preference was set before the previewer started, so the first page must already be dark
  // and needs no polling.
  EXPECT_EQ(previewer.eval(scheme), (Json{true, "rgb(30, 31, 34)"}));
  desktop.preferDark(false);
  // A change made while the window is open arrives some time later, hence the polling; the media
  // query and the background must both have switched.
  EXPECT_EQ(previewer.evalUntil(scheme, Json{false, "rgb(255, 255, 255)"}),
            (Json{false, "rgb(255, 255, 255)"}));
  desktop.preferDark(true);
  EXPECT_EQ(previewer.evalUntil(scheme, Json{true, "rgb(30, 31, 34)"}), (Json{true, "rgb(30, 31, 34)"}));
}

TEST(SampleNoteWindow, ShowsTheExtensionsOwnNoticesAsTheyCome) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  // Not text: the extension answers with its "encoding" notice page.
  const char bytes[] = "\xc3\x28 not \x80\x00 text";
  // The length is given because the text holds a zero byte, where a plain C string would end. The
  // array has 15 bytes, and taking off the terminator leaves 14.
  testing_support::writeFile(notes / "binary.md", std::string(bytes, sizeof bytes - 1));
  Previewer previewer(desktop, {notes / "binary.md"});
  const Json shown = previewer.waitShown(notes / "binary.md");
  EXPECT_EQ(shown["kind"], "notice");  // the extension's page, marked as its notice
  const std::string text = previewer.eval("document.body.innerText").get<std::string>();
  EXPECT_NE(text.find("UTF-8"), std::string::npos) << text;
}
