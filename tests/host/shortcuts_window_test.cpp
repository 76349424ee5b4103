#include <X11/XKBlib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/host/previewer_process.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

namespace {

// Runs a program of the X tools on the test's display.
bool runOnDisplay(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// The keyboard as a Russian user's: `layouts` such as "us,ru", with `group`
// (0 or 1) locked as the layout switcher locks it.
void useLayout(const std::string& layouts, int group) {
  ASSERT_TRUE(runOnDisplay("setxkbmap -layout " + layouts));
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XkbLockGroup(display, XkbUseCoreKbd, static_cast<unsigned>(group));
  XSync(display, False);
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  XCloseDisplay(display);
  ASSERT_EQ(state.locked_group, group);
}

// Real key presses through the X server, at key codes, so that the layout
// decides what they type: code 41 is F on a Latin layout and А on a Cyrillic one.
void press(const std::string& keys) { ASSERT_TRUE(runOnDisplay("xdotool key --delay 30 " + keys)) << keys; }

void focusWindowNamed(const std::string& title) {
  ASSERT_TRUE(runOnDisplay("xdotool search --sync --onlyvisible --name '^" + title + "$' windowfocus --sync"));
}

struct Shortcut {
  const char* action;
  const char* keys;  // xdotool's: modifiers and key codes of a pc105 keyboard
};

// Each command's accelerators, typed; the actions that keep the focus in the
// window come first, in one previewer.
const Shortcut inWindow[] = {
    {"zoom-in", "ctrl+shift+21"},  // plus
    {"zoom-in", "ctrl+21"},        // equal
    {"zoom-in", "ctrl+86"},        // keypad plus
    {"zoom-out", "ctrl+20"},       // minus
    {"zoom-out", "ctrl+82"},       // keypad minus
    {"zoom-reset", "ctrl+19"},     // 0
    {"select-all", "ctrl+38"},     // A
    {"copy", "ctrl+54"},           // C
    {"find", "ctrl+41"},           // F
};
// Those that open a window over this one, or close it: a previewer each.
const Shortcut ownWindow[] = {
    {"fonts", "ctrl+59"},  // comma
    {"print", "ctrl+33"},  // P
    {"close", "ctrl+25"},  // W
};

Json actionEvent(Previewer& previewer, const std::string& action) {
  return previewer.waitFor(
      [&](const Json& event) { return event.value("event", "") == "action" && event.value("action", "") == action; },
      std::chrono::seconds(10));
}

}  // namespace

TEST(ShortcutsWindow, EveryActionIsReachedFromItsAcceleratorOnLatinAndCyrillicLayouts) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# A\n\nSome text to select.\n");
  struct Keyboard {
    const char* what;
    const char* layouts;
    int group;
    bool everyWindow;  // also the shortcuts that open or close a window
  };
  // GTK matches accelerators through the first layout; with Cyrillic first the
  // window finds the Latin key itself. Once in a window is enough for that.
  const Keyboard keyboards[] = {
      {"Latin layout", "us,ru", 0, true},
      {"Cyrillic layout, second", "us,ru", 1, true},
      {"Cyrillic layout, first", "ru,us", 0, false},
  };
  for (const auto& keyboard : keyboards) {
    SCOPED_TRACE(keyboard.what);
    useLayout(keyboard.layouts, keyboard.group);
    {
      Previewer previewer(desktop, {notes / "a.md"});
      previewer.waitShown(notes / "a.md");
      focusWindowNamed("a\\.md");
      const double zoomAfter[] = {1.1, 1.21, 1.331, 1.21, 1.1, 1.0};
      for (size_t i = 0; i < std::size(inWindow); ++i) {
        const auto& shortcut = inWindow[i];
        press(shortcut.keys);
        EXPECT_EQ(actionEvent(previewer, shortcut.action).value("action", ""), shortcut.action) << shortcut.keys;
        if (i < std::size(zoomAfter)) {
          EXPECT_NEAR(previewer.windows()[0]["zoom"].get<double>(), zoomAfter[i], 0.001) << shortcut.keys;
        }
      }
      EXPECT_TRUE(previewer.windows()[0]["searching"]);
      EXPECT_EQ(previewer.quit(), 0);
    }
    if (!keyboard.everyWindow) continue;
    for (const auto& shortcut : ownWindow) {
      Previewer previewer(desktop, {notes / "a.md"});
      previewer.waitShown(notes / "a.md");
      focusWindowNamed("a\\.md");
      press(shortcut.keys);
      EXPECT_EQ(actionEvent(previewer, shortcut.action).value("action", ""), shortcut.action) << shortcut.keys;
      if (std::string(shortcut.action) == "close") previewer.waitForEvent("closed");
      previewer.quit();
    }
    {
      // Ctrl+? opens GTK's shortcuts window, which lists the accelerators.
      Previewer previewer(desktop, {notes / "a.md"});
      previewer.waitShown(notes / "a.md");
      focusWindowNamed("a\\.md");
      EXPECT_FALSE(previewer.windows()[0]["shortcuts"]);
      press("ctrl+shift+61");  // question
      bool shown = false;
      for (int attempt = 0; attempt < 50 && !shown; ++attempt) {
        shown = previewer.windows()[0]["shortcuts"].get<bool>();
        if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
      EXPECT_TRUE(shown);
      previewer.quit();
    }
  }
}
