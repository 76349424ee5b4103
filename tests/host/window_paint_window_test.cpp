#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/previewer_process.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

namespace {

struct Colour {
  int red, green, blue;
};

// The colour at the middle of a PNG the hook saved, or nothing.
std::optional<Colour> middleOf(const std::filesystem::path& png) {
  GdkTexture* texture = gdk_texture_new_from_filename(png.c_str(), nullptr);
  if (texture == nullptr) return std::nullopt;
  const int width = gdk_texture_get_width(texture);
  const int height = gdk_texture_get_height(texture);
  std::vector<std::uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  // Cairo's ARGB32: blue, green, red, alpha in memory on a little-endian machine.
  gdk_texture_download(texture, pixels.data(), static_cast<size_t>(width) * 4);
  g_object_unref(texture);
  const size_t at = (static_cast<size_t>(height / 2) * width + width / 2) * 4;
  return Colour{pixels[at + 2], pixels[at + 1], pixels[at]};
}

std::filesystem::path screenshot(const Desktop& desktop, const std::string& name) {
  const char* folder = std::getenv("ZARNOK_TEST_SCREENSHOTS");
  return (folder != nullptr ? std::filesystem::path(folder) : desktop.root()) / (name + ".png");
}

// The whole of window `window` as GTK draws it, once it has a size.
std::optional<Colour> windowMiddle(Previewer& previewer, int window, const std::filesystem::path& png) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    previewer.send({{"do", "screenshot"}, {"window", window}, {"whole", true}, {"path", png.string()}});
    if (previewer.waitForEvent("screenshot").value("saved", false)) return middleOf(png);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

}  // namespace

// Before a window has its first page (here one that never comes), its view
// paints the page's own background in the desktop's scheme: a dark desktop sees
// no white, neither at a cold start nor in a window opened with --new-window.
TEST(WindowPaintWindow, AViewBeforeItsFirstPageIsInTheSchemesColour) {
  struct Case {
    bool dark;
    Colour expected;  // preview.css's --qv-background
  };
  for (const Case& scheme : {Case{true, {0x1e, 0x1f, 0x22}}, Case{false, {0xff, 0xff, 0xff}}}) {
    SCOPED_TRACE(scheme.dark ? "dark" : "light");
    Desktop desktop;
    desktop.preferDark(scheme.dark);
    FakeBundle bundle(desktop);
    const auto notes = desktop / "notes";
    testing_support::writeFile(notes / "slow-first.md", "# Never rendered\n");
    testing_support::writeFile(notes / "slow-second.md", "# Never rendered either\n");
    Previewer previewer(desktop, {notes / "slow-first.md"}, bundle.host());
    previewer.waitForEvent("ready");
    previewer.waitForEvent("requested");
    const std::string name = scheme.dark ? "dark" : "light";

    const auto first = windowMiddle(previewer, 1, screenshot(desktop, "before-first-page-" + name));
    ASSERT_TRUE(first.has_value());
    EXPECT_NEAR(first->red, scheme.expected.red, 2);
    EXPECT_NEAR(first->green, scheme.expected.green, 2);
    EXPECT_NEAR(first->blue, scheme.expected.blue, 2);

    preview_process::Child later(
        {bundle.host().string(), "--new-window", (notes / "slow-second.md").string()}, desktop / "home",
        desktop.environment(false));
    later.closeInput();
    EXPECT_EQ(later.wait(std::chrono::seconds(30)), 0);
    previewer.waitFor([](const Json& event) {
      return event.value("event", "") == "requested" && event.value("window", 0) == 2;
    });
    const auto second = windowMiddle(previewer, 2, screenshot(desktop, "new-window-" + name));
    ASSERT_TRUE(second.has_value());
    EXPECT_NEAR(second->red, scheme.expected.red, 2);
    EXPECT_NEAR(second->green, scheme.expected.green, 2);
    EXPECT_NEAR(second->blue, scheme.expected.blue, 2);
  }
}
