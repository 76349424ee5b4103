#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/host/previewer_bus.h"
#include "tests/host/previewer_process.h"
#include "tests/host/x_screen.h"
#include "tests/support/test_support.h"

// Space in GNOME Files itself: the file manager and the previewer the desktop
// had, both from Debian's packages, on the test's display, driven with xdotool
// as a user drives them. Screenshots of each step go to the build folder's
// file-manager-screenshots/, to be looked at.
using namespace previewer_process;
using previewer_bus::FileManager;
using previewer_bus::uriOf;
using testing_support::writeFile;
using x_screen::ScreenView;

namespace {

constexpr const char* nautilus = "/usr/bin/nautilus";
constexpr const char* installedPreviewerService = "/usr/share/dbus-1/services/org.gnome.NautilusPreviewer.service";
constexpr const char* shots = "file-manager-screenshots";
constexpr std::uint32_t right = 5;

// A session bus that starts no service at all. On the desktop's bus GNOME
// Files would start the file system daemons and the search indexer, which
// take the test's seconds and outlive it; without them it reads the folder
// itself. Zarnok's own bus for the installed previewer reads the service
// files as before: that comes from its environment, not from this bus.
class BareBus {
 public:
  explicit BareBus(const Desktop& desktop) {
    const auto folder = desktop / "bare-bus";
    std::filesystem::create_directories(folder / "services");
    writeFile(folder / "bus.conf",
              "<busconfig><type>session</type><listen>unix:dir=" + folder.string() + "</listen>"
              "<servicedir>" + (folder / "services").string() + "</servicedir>"
              "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
              "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    daemon_.emplace(std::vector<std::string>{"/usr/bin/dbus-daemon", "--config-file=" + (folder / "bus.conf").string(),
                                             "--nofork", "--print-address"},
                    desktop / "home");
    const auto line = daemon_->readLine(10s);
    if (line && line->size() > 1) address_ = line->substr(0, line->size() - 1);
    // Everything after this, the test's own calls included, is on this bus.
    if (!address_.empty()) ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  }
  bool up() const { return !address_.empty(); }

 private:
  std::optional<preview_process::Child> daemon_;
  std::string address_;
};

// GNOME Files opened on `select`'s folder with it selected, its output in a
// log beside. The toolkit's GL renderer on a virtual display draws in
// software, which starves its main loop: the folder would stay "Loading…".
class Files {
 public:
  Files(const Desktop& desktop, const std::filesystem::path& select)
      : log_(desktop / "nautilus.log"),
        child_({"/bin/sh", "-c", "exec \"$@\" >'" + log_.string() + "' 2>&1", "sh", nautilus, "--select",
                select.string()},
               desktop / "home", environment(desktop)) {}
  std::string log() const { return testing_support::readFile(log_); }

 private:
  static std::vector<std::string> environment(const Desktop& desktop) {
    auto variables = desktop.environment(false);
    std::erase_if(variables, [](const std::string& v) { return v.starts_with("GSETTINGS_BACKEND="); });
    variables.push_back("GSETTINGS_BACKEND=memory");
    variables.push_back("GSK_RENDERER=cairo");
    return variables;
  }
  std::filesystem::path log_;
  preview_process::Child child_;
};

TEST(FileManagerNautilus, SpaceShowsTheNoteRightHandsOverToTheInstalledPreviewerAndBack) {
  if (!std::filesystem::exists(nautilus) || !std::filesystem::exists(installedPreviewerService))
    GTEST_SKIP() << "GNOME Files or its previewer is not installed (scripts/setup.sh installs both)";
  // Only this run's pictures, so that none left by an earlier run is taken for one.
  std::filesystem::remove_all(std::filesystem::path(ZARNOK_BUILD_DIR) / shots);
  Desktop desktop;
  BareBus bus(desktop);
  ASSERT_TRUE(bus.up()) << "the test's session bus did not start";
  const auto folder = desktop / "Notes";
  writeFile(folder / "a-note.md",
            "# Alpha note\n\nShown by **Zarnok** over the file manager, with math $e^{i\\pi} + 1 = 0$.\n\n"
            "- [x] rendered, not source\n- [ ] next: a text file\n");
  writeFile(folder / "b-text.txt", "A plain text file: the installed previewer shows it.\n");
  writeFile(folder / "c-note.md", "# Charlie note\n\nThe next note, back in Zarnok.\n");

  Previewer service(desktop, {"--file-manager-previewer"});
  service.waitForEvent("file-manager-service");
  FileManager bus_side;
  ASSERT_TRUE(bus_side.waitForOwner());
  ScreenView screen;
  ASSERT_TRUE(screen.open());

  Files files(desktop, folder / "a-note.md");
  const Window filesWindow = screen.waitForWindow("Notes", 60s);
  ASSERT_NE(filesWindow, 0u) << "GNOME Files did not open its window; windows:\n"
                             << screen.titles() << "its log:\n"
                             << files.log();

  // Space: the note, rendered, in Zarnok's window over the file manager's. The
  // window is up before the folder is read and the note selected, and nothing
  // outside tells when that is done: Space is pressed again until the
  // preview answers, each time only after the last one had its chance.
  bool shown = false;
  for (int attempt = 0; attempt < 15 && !shown; ++attempt) {
    ASSERT_TRUE(ScreenView::press(filesWindow, "space")) << "xdotool could not press Space";
    shown = bus_side.waitForVisibleChanges(1, 2s);
  }
  if (!shown) screen.save(shots, "0-space-did-not-reach-zarnok.png");
  ASSERT_TRUE(shown) << "Space in GNOME Files did not reach Zarnok; windows:\n" << screen.titles() << files.log();
  service.waitShown(folder / "a-note.md");
  EXPECT_EQ(service.evalUntil("document.querySelector('h1')?.textContent", "Alpha note"), "Alpha note");
  EXPECT_EQ(service.evalUntil("!!document.querySelector('.katex') && !!document.querySelector('strong')", true),
            true)
      << "the note is shown as source, not rendered";
  const Window noteWindow = screen.waitForWindow("a-note.md");
  ASSERT_NE(noteWindow, 0u) << "windows:\n" << screen.titles();
  EXPECT_EQ(screen.transientFor(noteWindow), filesWindow);
  screen.save(shots, "1-space-on-a-note.png");

  // Right in the preview: the file manager moves to the text file, which the
  // installed previewer shows.
  ASSERT_TRUE(ScreenView::press(noteWindow, "Right"));
  service.waitFor([](const Json& event) {
    return event.value("event", "") == "file-manager-selection" && event.value("direction", 0u) == right;
  });
  service.waitFor([&](const Json& event) {
    return event.value("event", "") == "file-manager-passed-on" && event.value("uri", "") == uriOf(folder / "b-text.txt");
  });
  const Window textWindow = screen.waitForWindow("b-text.txt", 60s);
  ASSERT_NE(textWindow, 0u) << "the installed previewer did not show the text file; windows:\n" << screen.titles();
  EXPECT_TRUE(screen.waitGone("a-note.md")) << "windows:\n" << screen.titles();
  screen.save(shots, "2-right-onto-a-text-file.png");

  // Right in the installed previewer: the next note, back in Zarnok.
  ASSERT_TRUE(ScreenView::press(textWindow, "Right"));
  service.waitShown(folder / "c-note.md");
  EXPECT_EQ(service.evalUntil("document.querySelector('h1')?.textContent", "Charlie note"), "Charlie note");
  const Window nextWindow = screen.waitForWindow("c-note.md");
  ASSERT_NE(nextWindow, 0u) << "windows:\n" << screen.titles();
  EXPECT_TRUE(screen.waitGone("b-text.txt")) << "windows:\n" << screen.titles();
  screen.save(shots, "3-right-onto-the-next-note.png");
  // Visible never wavered through both hand-overs.
  EXPECT_EQ(bus_side.visibleChanges(), std::vector<bool>{true});

  // Space closes the preview.
  ASSERT_TRUE(ScreenView::press(nextWindow, "space"));
  ASSERT_TRUE(bus_side.waitForVisibleChanges(2));
  EXPECT_EQ(bus_side.visibleChanges(), (std::vector<bool>{true, false}));
  EXPECT_TRUE(screen.waitGone("c-note.md")) << "windows:\n" << screen.titles();
  screen.save(shots, "4-space-closes.png");
}

}  // namespace
