/*
 * Checks the decisions behind answering a file manager's preview request, on plain values and a
 * recorder in place of real windows. A window handle and a file URI are parsed first, and
 * malformed ones come back as nullopt. The parsed file then goes to the dispatch, which picks
 * between showing a note itself and passing the file on, and reports visibility through the Shows
 * interface. The dispatch keeps state between calls, so the order of calls within a test is part
 * of what is tested. The last tests cover finding the installed previewer's service folders from
 * environment variables and writing the configuration for a private bus.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/file_manager/passed_on_previewer.h"
#include "host/file_manager/previewed_file.h"
#include "host/file_manager/previewer_dispatch.h"
#include "host/file_manager/private_bus.h"
#include "host/file_manager/service_folders.h"
#include "host/file_manager/window_handle.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;

namespace {

// The number after "x11:" is read as hexadecimal, with or without 0x, and must fit 32 bits:
// ffffffff is accepted and 100000000, one more, is refused. Signs, spaces and trailing letters
// refuse the whole text instead of ending the number early. Both the empty text and "x11:0" give
// the default handle, which is a valid result and differs from nullopt.
TEST(FileManagerWindowHandle, ReadsWhatFileManagersSendAndRefusesTheRest) {
  using Kind = WindowHandle::Kind;
  const struct {
    const char* text;
    std::optional<WindowHandle> expected;
  } cases[] = {
      {"", WindowHandle{}},
      {"x11:0", WindowHandle{}},
      {"x11:200004", WindowHandle{Kind::x11, 0x200004, {}}},
      {"x11:0x3a00007", WindowHandle{Kind::x11, 0x3a00007, {}}},
      {"x11:ffffffff", WindowHandle{Kind::x11, 0xffffffff, {}}},
      {"wayland:6e0c1f0a-77b2-4c5e-9d1e-4f2d1b8b9a10",
       WindowHandle{Kind::wayland, 0, "6e0c1f0a-77b2-4c5e-9d1e-4f2d1b8b9a10"}},
      {"x11:", std::nullopt},
      {"x11:12g4", std::nullopt},
      {"x11:-5", std::nullopt},
      {"x11:100000000", std::nullopt},  // wider than an X id
      {"x11: 12", std::nullopt},
      {"wayland:", std::nullopt},
      {"wayland:a b", std::nullopt},
      {"200004", std::nullopt},
      {"mir:1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(WindowHandle::parse(c.text), c.expected) << c.text;

  // Zero gives the same default handle as parsing "x11:0". A negative number is refused, not
  // wrapped round to 0xffffffff, which would be a valid id.
  EXPECT_EQ(WindowHandle::fromXid(0), WindowHandle{});
  EXPECT_EQ(WindowHandle::fromXid(0x200004), (WindowHandle{Kind::x11, 0x200004, {}}));
  EXPECT_EQ(WindowHandle::fromXid(-1), std::nullopt);
}

TEST(FileManagerWindowHandle, IsPassedOnAsTheFileManagerWroteIt) {
  // Each text here must parse, since the result is dereferenced unchecked. "x11:0" could not be in
  // this list: it parses equal to the empty text, so its spelling is lost.
  for (const char* text : {"", "x11:200004", "wayland:abc-123"}) {
    EXPECT_EQ(PassedOnPreviewer::handleText(*WindowHandle::parse(text)), text);
  }
}

// The scheme and host are judged before the file name: a-note.md under trash: or smb: is passed
// on, while the same name on another file: host is refused outright. For notes the path is
// percent-decoded and normalised, so Notes/../Other/n.md becomes Other/n.md, and the ending
// matches in either case. A raw space, a bad escape such as %zz and an encoded zero byte are
// malformed.
TEST(FileManagerPreviewedFile, NotesAreMarkdownFilesOnThisMachineEverythingElsePassesOn) {
  using Kind = PreviewedFile::Kind;
  const struct {
    const char* uri;
    std::optional<Kind> kind;  // nothing: refused as malformed
    const char* note = "";
  } cases[] = {
      {"file:///home/ana/Notes/a-note.md", Kind::note, "/home/ana/Notes/a-note.md"},
      {"file:///home/ana/Notes/Plan%20B.MARKDOWN", Kind::note, "/home/ana/Notes/Plan B.MARKDOWN"},
      {"file://localhost/tmp/x.mdown", Kind::note, "/tmp/x.mdown"},
      {"file:///home/ana/Notes/../Other/n.md", Kind::note, "/home/ana/Other/n.md"},
      {"file:///home/ana/%C3%A9t%C3%A9.md", Kind::note, "/home/ana/\xC3\xA9t\xC3\xA9.md"},
      {"file:///home/ana/Notes/todo.txt", Kind::other},
      {"file:///home/ana/Notes/", Kind::other},
      {"file:///home/ana/Pictures/cat.png", Kind::other},
      {"trash:///a-note.md", Kind::other},
      {"recent:///b3c1d2a4", Kind::other},
      {"smb://server/share/a-note.md", Kind::other},
      {"sftp://ana@host/home/ana/a-note.md", Kind::other},
      {"file://otherhost/home/ana/a-note.md", std::nullopt},
      {"", std::nullopt},
      {"/home/ana/a-note.md", std::nullopt},
      {"a-note.md", std::nullopt},
      {"file:///home/ana/a note.md", std::nullopt},
      {"file:///home/ana/%zz.md", std::nullopt},
      {"file:///home/ana/a%00b.md", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto file = PreviewedFile::parse(c.uri);
    // This has to be an ASSERT: it ends the test on a mismatch, so the dereferences of file and
    // c.kind below are reached with both present.
    ASSERT_EQ(file.has_value(), c.kind.has_value()) << c.uri;
    if (!file) continue;
    EXPECT_EQ(file->kind, *c.kind) << c.uri;
    // The URI is kept as it was sent, still encoded: Plan%20B stays in uri while note holds "Plan
    // B".
    EXPECT_EQ(file->uri, c.uri);
    // Rows of kind other leave note at its default, so this also checks that no path is filled in
    // for them.
    EXPECT_EQ(file->note, std::filesystem::path(c.note)) << c.uri;
  }
}

// Records what the dispatch asked for, one word a step.
class RecordedShows : public PreviewerDispatch::Shows {
 public:
  // The window handle is dropped here and in passOn, so these tests say nothing about which handle
  // the dispatch hands on.
  void showNote(const std::filesystem::path& note, const WindowHandle&) override { steps.push_back("note " + note.string()); }
  void hideNote() override { steps.push_back("hide"); }
  void passOn(const std::string& uri, const WindowHandle&) override { steps.push_back("pass " + uri); }
  void closePassedOn() override { steps.push_back("close-passed-on"); }
  void visibleChanged(bool visible) override { steps.push_back(visible ? "visible" : "hidden"); }
  // Empties the record as it returns it, so each expectation covers just the steps since the
  // previous call.
  std::vector<std::string> taken() { return std::exchange(steps, {}); }
  std::vector<std::string> steps;
};

// For well-formed URIs only: a refused one would dereference an empty optional.
PreviewedFile file(const char* uri) { return *PreviewedFile::parse(uri); }

using Steps = std::vector<std::string>;

TEST(FileManagerDispatch, SpaceShowsANoteAndSpaceAgainClosesIt) {
  RecordedShows shows;
  PreviewerDispatch dispatch(shows);
  // The last argument is true for Space, which closes the preview if this same file is showing,
  // and false for a move to another file.
  dispatch.showFile(file("file:///n/a.md"), {}, true);
  EXPECT_EQ(shows.taken(), (Steps{"note /n/a.md", "visible"}));
  EXPECT_TRUE(dispatch.visible());
  // An arrow key in the file manager: the next file, not closing.
  dispatch.showFile(file("file:///n/c.md"), {}, false);
  // No second "visible": the dispatch reports changes of visibility, and the preview was already
  // up.
  EXPECT_EQ(shows.taken(), (Steps{"note /n/c.md"}));
  // Space on another file than the one shown shows that one.
  dispatch.showFile(file("file:///n/a.md"), {}, true);
  EXPECT_EQ(shows.taken(), (Steps{"note /n/a.md"}));
  dispatch.showFile(file("file:///n/a.md"), {}, true);
  EXPECT_EQ(shows.taken(), (Steps{"hide", "hidden"}));
  EXPECT_FALSE(dispatch.visible());
  // The same call once nothing is shown shows it again.
  dispatch.showFile(file("file:///n/a.md"), {}, true);
  EXPECT_EQ(shows.taken(), (Steps{"note /n/a.md", "visible"}));
}

TEST(FileManagerDispatch, HandsOverBetweenNoteAndOtherFileWithoutAGapInVisible) {
  RecordedShows shows;
  PreviewerDispatch dispatch(shows);
  dispatch.showFile(file("file:///n/a.md"), {}, true);
  // Discards the steps of the setup, so that the next check starts from an empty record.
  shows.taken();
  // Right onto a text file: the other previewer shows it before ours hides.
  dispatch.showFile(file("file:///n/b.txt"), {}, false);
  // The order matters: passing on comes before hiding, and "hidden" is absent because something is
  // on show throughout.
  EXPECT_EQ(shows.taken(), (Steps{"pass file:///n/b.txt", "hide"}));
  dispatch.passedOnVisible(true);
  EXPECT_TRUE(dispatch.visible());
  // Right again onto a note: ours comes up, then the other closes; its
  // window going is our close coming back, not its user closing it.
  dispatch.showFile(file("file:///n/c.md"), {}, false);
  EXPECT_EQ(shows.taken(), (Steps{"note /n/c.md", "close-passed-on"}));
  // This false answers the "close-passed-on" above and is used up by it. Taken for a user's close,
  // it would add "hidden" while c.md is on the screen.
  dispatch.passedOnVisible(false);
  EXPECT_TRUE(dispatch.visible());
  EXPECT_EQ(dispatch.showing(), PreviewerDispatch::Showing::note);
  EXPECT_TRUE(shows.taken().empty());
  // Quick steps across it: other, note, other before the first close comes back.
  dispatch.showFile(file("file:///n/d.txt"), {}, false);
  dispatch.passedOnVisible(true);
  dispatch.showFile(file("file:///n/e.md"), {}, false);
  // At this point one close is still unanswered. The next false belongs to it, not to f.txt,
  // although f.txt is already the file being shown.
  dispatch.showFile(file("file:///n/f.txt"), {}, false);
  dispatch.passedOnVisible(false);  // the close sent for e.md
  dispatch.passedOnVisible(true);
  EXPECT_EQ(dispatch.showing(), PreviewerDispatch::Showing::other);
  EXPECT_EQ(shows.taken(), (Steps{"pass file:///n/d.txt", "hide", "note /n/e.md", "close-passed-on",
                                  "pass file:///n/f.txt", "hide"}));
  // Its own user closing it (Escape there) is nothing shown any more.
  dispatch.passedOnVisible(false);
  // No close is outstanding now, so the same call means the user closed the window.
  // "close-passed-on" is not sent, as that window has already gone.
  EXPECT_EQ(shows.taken(), (Steps{"hidden"}));
}

TEST(FileManagerDispatch, ClosesWhateverIsShown) {
  const struct {
    const char* uri;
    Steps closing;
  } cases[] = {
      {"file:///n/a.md", {"hide", "hidden"}},
      {"file:///n/b.txt", {"close-passed-on", "hidden"}},
  };
  // A fresh recorder and dispatch for each row, so nothing shown by one row carries over into the
  // next.
  for (const auto& c : cases) {
    RecordedShows shows;
    PreviewerDispatch dispatch(shows);
    dispatch.showFile(file(c.uri), {}, true);
    shows.taken();
    dispatch.close();
    EXPECT_EQ(shows.taken(), c.closing) << c.uri;
    // Closing with nothing shown is allowed and takes no step, so "hidden" is not reported twice.
    dispatch.close();
    EXPECT_TRUE(shows.taken().empty()) << c.uri;
    // Space again on the same file shows it anew.
    dispatch.showFile(file(c.uri), {}, true);
    // Checks the last step alone because the first differs by row: "note" for a.md, "pass" for
    // b.txt.
    EXPECT_EQ(shows.taken().back(), "visible") << c.uri;
  }
  RecordedShows shows;
  PreviewerDispatch dispatch(shows);
  dispatch.showFile(file("file:///n/b.txt"), {}, true);
  shows.taken();
  // The second Space closes the file although passedOnVisible(true) never came: the dispatch
  // counts it as shown from the moment it is passed on.
  dispatch.showFile(file("file:///n/b.txt"), {}, true);
  EXPECT_EQ(shows.taken(), (Steps{"close-passed-on", "hidden"}));
}

TEST(FileManagerDispatch, TheUserClosingTheNoteOrAFailedHandOverShowsNothing) {
  RecordedShows shows;
  PreviewerDispatch dispatch(shows);
  dispatch.showFile(file("file:///n/a.md"), {}, true);
  shows.taken();
  dispatch.noteClosed();
  // There is no "hide" here, since the window has already been closed by its user.
  EXPECT_EQ(shows.taken(), (Steps{"hidden"}));
  dispatch.showFile(file("file:///n/b.txt"), {}, true);
  shows.taken();
  dispatch.noteClosed();  // a late close of a window no longer shown changes nothing
  EXPECT_TRUE(dispatch.visible());
  dispatch.passedOnFailed();
  // A failed hand-over ends the preview like a user's close, without asking the other previewer to
  // close.
  EXPECT_EQ(shows.taken(), (Steps{"hidden"}));
  // Nothing of the failed one is closed later.
  dispatch.showFile(file("file:///n/a.md"), {}, true);
  // A leftover from the failed hand-over would show up here as "close-passed-on" after the note.
  EXPECT_EQ(shows.taken(), (Steps{"note /n/a.md", "visible"}));
}

// Stands in for the process environment. The map is captured by value, so the returned function
// stays valid after the argument is gone, and an unset name gives nullopt, not an empty string.
ServiceFolders::Environment environment(std::map<std::string, std::string> values) {
  return [values](const char* name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

TEST(FileManagerServiceFolders, FollowTheSessionBusOrder) {
  using Paths = std::vector<std::filesystem::path>;
  // With HOME alone set, the data folders take their usual defaults: .local/share below it, then
  // /usr/local/share and /usr/share.
  EXPECT_EQ(ServiceFolders::session(environment({{"HOME", "/home/ana"}})),
            (Paths{"/home/ana/.local/share/dbus-1/services", "/usr/local/share/dbus-1/services",
                   "/usr/share/dbus-1/services"}));
  // The runtime folder comes first, and XDG_DATA_HOME replaces the one derived from HOME. Of the
  // four entries in XDG_DATA_DIRS the empty and the relative one are dropped, and the trailing
  // slash of /usr/share/ does not make that folder appear twice.
  EXPECT_EQ(ServiceFolders::session(environment({{"HOME", "/home/ana"},
                                                 {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                                 {"XDG_DATA_HOME", "/data"},
                                                 {"XDG_DATA_DIRS", "/opt/a/share::relative:/usr/share/"}})),
            (Paths{"/run/user/1000/dbus-1/services", "/data/dbus-1/services", "/opt/a/share/dbus-1/services",
                   "/usr/share/dbus-1/services"}));
}

TEST(FileManagerServiceFolders, TheInstalledPreviewerIsTheFirstServiceFileThatIsNotOurs) {
  TemporaryDirectory root;
  const std::string ours =
      "[D-BUS Service]\nName=org.gnome.NautilusPreviewer\nExec=/bin/sh -c 'exec \"$0\" --file-manager-previewer' "
      "/x/Zarnok\n";
  const std::string theirs =
      "[D-BUS Service]\nName=org.gnome.NautilusPreviewer\nExec=/usr/libexec/org.gnome.NautilusPreviewer\n";
  EXPECT_TRUE(ServiceFolders::isOurs(ours));
  EXPECT_FALSE(ServiceFolders::isOurs(theirs));
  // The option counts on the Exec line; in a comment of the service file it does not make the file
  // ours.
  EXPECT_FALSE(ServiceFolders::isOurs("[D-BUS Service]\n# --file-manager-previewer\nExec=/bin/true\n"));

  // Our own file lies in the first two folders searched, so both have to be passed over to reach
  // the installed previewer.
  writeFile(root / "home/dbus-1/services/org.gnome.NautilusPreviewer.service", ours);
  writeFile(root / "home/dbus-1/services/org.example.Other.service", "[D-BUS Service]\n");
  writeFile(root / "local/dbus-1/services/org.gnome.NautilusPreviewer.service", ours);
  // Calling this with true writes the file, which then stays on disk, so the check with false has
  // to run first.
  const auto env = [&](bool installed) {
    if (installed) writeFile(root / "system/dbus-1/services/org.gnome.NautilusPreviewer.service", theirs);
    return environment({{"XDG_DATA_HOME", (root / "home").string()},
                        {"XDG_DATA_DIRS", (root / "local").string() + ":" + (root / "system").string()}});
  };
  // Without the "system" one, only what this machine's /usr/share holds (the
  // bus always reads it) can be the installed previewer.
  const std::filesystem::path machine = "/usr/share/dbus-1/services";
  const bool machineHasOne = std::filesystem::exists(machine / "org.gnome.NautilusPreviewer.service");
  using Paths = std::vector<std::filesystem::path>;
  // The expected result depends on the machine running the test. If /usr/share has a previewer,
  // the "system" folder is listed too, though it holds no file yet; if none is found, the list is
  // empty, not a list of folders without one.
  const Paths withoutSystem = machineHasOne ? Paths{root / "system/dbus-1/services", machine} : Paths{};
  EXPECT_EQ(ServiceFolders::forInstalledPreviewer(env(false), "org.gnome.NautilusPreviewer"), withoutSystem);
  EXPECT_EQ(ServiceFolders::forInstalledPreviewer(env(true), "org.gnome.NautilusPreviewer"),
            (std::vector<std::filesystem::path>{root / "system/dbus-1/services", machine}));
}

TEST(FileManagerPrivateBus, ConfigurationEscapesFolderNames) {
  // Folder names go into XML text, where a bare ampersand or angle bracket would break the
  // configuration. Both the listen address and the service folders need the escaping, so each gets
  // a name that contains such characters.
  const auto text = PrivateBus::configuration("/run/user/1000/zarnok-a&b", {"/home/<ana>/dbus-1/services"});
  EXPECT_NE(text.find("<type>session</type>"), std::string::npos);
  EXPECT_NE(text.find("<listen>unix:dir=/run/user/1000/zarnok-a&amp;b</listen>"), std::string::npos) << text;
  EXPECT_NE(text.find("<servicedir>/home/&lt;ana&gt;/dbus-1/services</servicedir>"), std::string::npos) << text;
}

}  // namespace
