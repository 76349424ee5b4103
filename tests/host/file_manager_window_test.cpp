/*
 * Drives the previewer mode over a test session bus and compares several views of it: the answers
 * to bus calls, the previewer's own events and page, and the visible and selection signals sent
 * back to the file manager. Each test builds a Desktop, then a Folder of files in it, then a
 * Service that starts the previewer and waits for its bus names. A show call returns before the
 * page is rendered, so tests wait with waitShown before they read the page. Recorded signals pile
 * up during a test, which is why changes are counted cumulatively.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/host/previewer_bus.h"
#include "tests/host/previewer_process.h"
#include "tests/support/test_support.h"

using namespace previewer_process;
using previewer_bus::FileManager;
using previewer_bus::uriOf;
using testing_support::writeFile;

namespace {

// The standard D-Bus error name expected for a refused call; the tests compare errors by name and
// expect an empty string on success.
constexpr const char* invalidArgs = "org.freedesktop.DBus.Error.InvalidArgs";
// The values the selection signal has to carry for the Left and Right keys, unsigned 32-bit like
// the list that selections() is compared with.
constexpr std::uint32_t left = 4, right = 5;

// A folder of notes and other files, as the file manager lists it.
struct Folder {
  // The path is initialised before the body runs, so the files can be written beneath it. By name
  // the text file lies between the two notes: a step to the right from a-note.md has to pass over
  // b-text.txt to reach c-note.md.
  explicit Folder(const Desktop& desktop) : path(desktop / "Notes") {
    writeFile(path / "a-note.md", "# Alpha note\n\nSome **bold** text.\n");
    writeFile(path / "b-text.txt", "plain text, not a note\n");
    writeFile(path / "c-note.md", "# Charlie note\n");
  }
  std::filesystem::path operator/(const char* name) const { return path / name; }
  std::filesystem::path path;
};

// The previewer mode, started on the test's session bus as the bus would
// start it, with the test hook.
struct Service {
  // Waits for the previewer's own event, then for an owner of the default name and of Nemo's, so
  // that calls made after construction have an owner to go to.
  explicit Service(const Desktop& desktop) : previewer(desktop, {"--file-manager-previewer"}) {
    previewer.waitForEvent("file-manager-service");
    EXPECT_TRUE(files.waitForOwner());
    EXPECT_TRUE(files.waitForOwner(previewer_bus::nemoName));
  }
  // querySelector gives null when the page has no h1, and reading textContent of null would throw
  // in the script. The empty string makes a comparison fail with a plain difference instead.
  std::string heading() {
    return previewer.eval("document.querySelector('h1') ? document.querySelector('h1').textContent : ''")
        .get<std::string>();
  }
  // Members are built in this order and destroyed in reverse, so files comes after previewer and
  // goes before it.
  Previewer previewer;
  FileManager files;
};

// Takes four forms of ShowFile through the same cycle on one running service: a first call opens
// the note, an identical second call closes it.
TEST(FileManagerService, ShowsANoteForEveryFormOfTheCallAndClosesItAsAsked) {
  Desktop desktop;
  Folder folder(desktop);
  Service service(desktop);
  const auto note = folder / "a-note.md";
  const std::string uri = uriOf(note);
  const struct {
    const char* form;
    const char* interface;
    const char* name;
    const char* path;
    // g_variant_new returns a floating reference, normally taken over by the call it is passed to,
    // so the table holds functions that build fresh arguments for each call. The bool passes
    // through the variadic call as an int, which is what the b format reads.
    GVariant* (*arguments)(const std::string& uri, bool closeIfShown);
  } forms[] = {
      {"version 2", previewer_bus::version2, previewer_bus::gnomeName, previewer_bus::gnomePath,
       [](const std::string& uri, bool close) { return g_variant_new("(ssb)", uri.c_str(), "x11:0", close); }},
      {"version 2 with a token", previewer_bus::version2, previewer_bus::gnomeName, previewer_bus::gnomePath,
       [](const std::string& uri, bool close) {
         // The handle is empty here where the first form gives x11:0, so a call that names no
         // parent window has to succeed as well.
         return g_variant_new("(ssbs)", uri.c_str(), "", close, "zarnok-test-token");
       }},
      {"version 1", previewer_bus::version1, previewer_bus::gnomeName, previewer_bus::gnomePath,
       [](const std::string& uri, bool close) { return g_variant_new("(sib)", uri.c_str(), 0, close); }},
      {"Nemo", previewer_bus::nemoName, previewer_bus::nemoName, previewer_bus::nemoPath,
       [](const std::string& uri, bool close) { return g_variant_new("(sib)", uri.c_str(), 0, close); }},
  };
  // Declared outside the loop because the recorded list covers the whole run. Each form adds a
  // true and a false: the second form waits for changes 3 and 4, the last for 7 and 8.
  std::size_t changes = 0;
  for (const auto& form : forms) {
    SCOPED_TRACE(form.form);
    // closeIfShown is already true on this first call; with nothing on view it has to open the
    // note all the same.
    auto answer = service.files.call(form.interface, "ShowFile", form.arguments(uri, true), form.name, form.path);
    EXPECT_EQ(answer.error, "");
    // The file manager waits on this call: it comes back before the render.
    EXPECT_LT(answer.took, 1000ms);
    service.previewer.waitShown(note);
    EXPECT_EQ(service.heading(), "Alpha note");  // rendered, not the source
    EXPECT_TRUE(service.files.visible());
    // An assertion and not an expectation, since back() on an empty list is undefined.
    ASSERT_TRUE(service.files.waitForVisibleChanges(++changes));
    EXPECT_TRUE(service.files.visibleChanges().back());
    // Space again in the file manager: the same file, closeIfShown.
    answer = service.files.call(form.interface, "ShowFile", form.arguments(uri, true), form.name, form.path);
    EXPECT_EQ(answer.error, "");
    ASSERT_TRUE(service.files.waitForVisibleChanges(++changes));
    EXPECT_FALSE(service.files.visibleChanges().back());
    EXPECT_FALSE(service.files.visible());
    // Waiting for the window's own closing event keeps the next form's call from meeting a preview
    // that is still on its way out.
    service.previewer.waitForEvent("closed");
  }
}

// Covers who picks the next file. In the first part an arrow key is passed to the file manager as
// a direction, and the window keeps its note until another ShowFile arrives. After a call under
// Nemo's name the previewer steps through the folder by itself.
TEST(FileManagerService, LeftAndRightMoveTheFileManagersSelectionWhichSendsTheNextFile) {
  Desktop desktop;
  Folder folder(desktop);
  Service service(desktop);
  ASSERT_EQ(service.files.show(uriOf(folder / "a-note.md")).error, "");
  service.previewer.waitShown(folder / "a-note.md");
  EXPECT_TRUE(service.previewer.key("Right"));
  EXPECT_TRUE(service.previewer.key("Left"));
  // The signals travel over the bus and may arrive after key() has returned, so both are awaited
  // before their order is compared.
  ASSERT_TRUE(service.files.waitForSelections(2));
  EXPECT_EQ(service.files.selections(), (std::vector<std::uint32_t>{right, left}));
  // The window waits for the file manager's choice instead of its folder's.
  EXPECT_EQ(service.previewer.windows()[0]["note"], (folder / "a-note.md").string());
  // Which then comes as a call without closeIfShown, into the same window.
  ASSERT_EQ(service.files.show(uriOf(folder / "c-note.md"), "x11:0", false).error, "");
  service.previewer.waitShown(folder / "c-note.md");
  EXPECT_EQ(service.heading(), "Charlie note");
  EXPECT_EQ(service.previewer.windows().size(), 1u);
  EXPECT_TRUE(service.files.visible());
  // Replacing the file in an open window is no change of visibility: the list still holds the
  // single true of the first show.
  EXPECT_EQ(service.files.visibleChanges(), std::vector<bool>{true});

  // Nemo has no selection signal: there Right steps through the folder's notes.
  ASSERT_EQ(service.files
                .call(previewer_bus::nemoName, "ShowFile",
                      g_variant_new("(sib)", uriOf(folder / "a-note.md").c_str(), 0, FALSE), previewer_bus::nemoName,
                      previewer_bus::nemoPath)
                .error,
            "");
  service.previewer.waitShown(folder / "a-note.md");
  EXPECT_TRUE(service.previewer.key("Right"));
  service.previewer.waitShown(folder / "c-note.md");
  // Still the two signals of the first part, so the Right key pressed under Nemo sent none.
  EXPECT_EQ(service.files.selections().size(), 2u);
}

TEST(FileManagerService, SpaceEscapeAndCloseEndThePreview) {
  Desktop desktop;
  Folder folder(desktop);
  Service service(desktop);
  std::size_t changes = 0;
  for (const char* ending : {"space", "Escape", "Close"}) {
    SCOPED_TRACE(ending);
    ASSERT_EQ(service.files.show(uriOf(folder / "a-note.md")).error, "");
    service.previewer.waitShown(folder / "a-note.md");
    ASSERT_TRUE(service.files.waitForVisibleChanges(++changes));
    // "Close" is the bus method and no key, so it takes a branch of its own. The std::string makes
    // this a comparison of text and not of pointers.
    if (std::string(ending) == "Close") {
      EXPECT_EQ(service.files.close().error, "");
    } else {
      EXPECT_TRUE(service.previewer.key(ending));
    }
    ASSERT_TRUE(service.files.waitForVisibleChanges(++changes));
    EXPECT_FALSE(service.files.visibleChanges().back());
    EXPECT_FALSE(service.files.visible());
    service.previewer.waitForEvent("closed");
  }
}

// Bad calls have to be answered with an error and leave no trace. The traces are looked for once
// at the end, because a visible signal sent during one case would still be in the recorded list.
TEST(FileManagerService, RefusesMalformedCallsAndShowsNothing) {
  Desktop desktop;
  Folder folder(desktop);
  Service service(desktop);
  // Kept in a named string because the table holds pointers from its c_str(), which have to stay
  // valid through the loop.
  const std::string note = uriOf(folder / "a-note.md");
  // Each case has one bad half. The first six pair a well-formed handle with a bad URI: empty,
  // relative, a bare path, an unescaped space, an escape whose digits are not hexadecimal, and a
  // foreign host. The last four pair the good URI with a handle that has wrong digits, nothing
  // after its prefix, or no known prefix.
  const struct {
    const char* uri;
    const char* handle;
  } cases[] = {
      {"", "x11:0"},
      {"a-note.md", "x11:0"},
      {"/home/ana/a-note.md", "x11:0"},
      {"file:///home/ana/a note.md", "x11:0"},
      {"file:///home/ana/%zz.md", "x11:0"},
      {"file://elsewhere/home/ana/a-note.md", "x11:0"},
      {note.c_str(), "x11:zz"},
      {note.c_str(), "x11:"},
      {note.c_str(), "wayland:"},
      {note.c_str(), "window 3"},
  };
  for (const auto& c : cases) {
    const auto answer = service.files.show(c.uri, c.handle);
    EXPECT_EQ(answer.error, invalidArgs) << c.uri << " " << c.handle;
    EXPECT_LT(answer.took, 1000ms);
  }
  // The second argument of version 1 is a signed integer, so the bus lets -3 through as well typed
  // and the service itself has to refuse it.
  EXPECT_EQ(service.files
                .call(previewer_bus::version1, "ShowFile", g_variant_new("(sib)", note.c_str(), -3, TRUE))
                .error,
            invalidArgs);
  // A call of another shape than either ShowFile.
  EXPECT_EQ(service.files.call(previewer_bus::version2, "ShowFile", g_variant_new("(ss)", note.c_str(), "x11:0"))
                .error,
            invalidArgs);
  EXPECT_FALSE(service.files.visible());
  EXPECT_TRUE(service.files.visibleChanges().empty());
  EXPECT_TRUE(service.previewer.windows().empty());
}

// The X window named `name` among the screen's top-level windows, or 0.
Window windowNamed(Display* display, const std::string& name) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned count = 0;
  Window found = 0;
  // A failed query gives 0 just as a window not found does, so the caller can simply try again.
  if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* title = nullptr;
    // A window without a name makes XFetchName return zero. A title that is returned belongs to
    // the caller and has to go back through XFree.
    if (XFetchName(display, children[i], &title) != 0 && title != nullptr) {
      if (name == title) found = children[i];
      XFree(title);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Creates a plain X window in the file manager's place, passes its id in the handle, and reads
// back from the note's window which window it is transient for.
TEST(FileManagerService, TheNoteWindowIsTransientForTheFileManagersWindow) {
  Desktop desktop;
  Folder folder(desktop);
  Service service(desktop);
  // A null name means the display in the DISPLAY variable. The previewer has to be on the same
  // one, as window ids have no meaning on another server.
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  // The file manager's window, as far as the preview is concerned.
  const Window files = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 400, 300, 0, 0, 0);
  XMapWindow(display, files);
  // The previewer has a connection of its own, so the server must have handled these requests
  // first; otherwise the handle could name a window that does not exist yet.
  XSync(display, False);
  char handle[32];
  // The id is written in hexadecimal without 0x: window 0x1a00003 becomes x11:1a00003. The prefix,
  // up to 16 digits and the terminator take 21 bytes, within the 32.
  std::snprintf(handle, sizeof handle, "x11:%lx", files);
  ASSERT_EQ(service.files.show(uriOf(folder / "a-note.md"), handle).error, "");
  service.previewer.waitShown(folder / "a-note.md");
  Window note = 0;
  // The page being shown does not tell that the X server already has the window's title, so the
  // name is polled: up to 100 tries 50 ms apart, about five seconds.
  for (int attempt = 0; attempt < 100 && note == 0; ++attempt) {
    note = windowNamed(display, "a-note.md");
    if (note == 0) std::this_thread::sleep_for(50ms);
  }
  ASSERT_NE(note, 0u);
  Window transientFor = 0;
  // Zero would mean that the window has no transient hint at all, a different failure from a hint
  // that points to another window.
  EXPECT_NE(XGetTransientForHint(display, note, &transientFor), 0);
  EXPECT_EQ(transientFor, files);
  XDestroyWindow(display, files);
  XCloseDisplay(display);
}

TEST(FileManagerService, OtherFilesOpenInTheirDefaultApplicationWhenThePreviewerCannotShowThem) {
  Desktop desktop;
  Folder folder(desktop);
  // The previewer the desktop had is broken (its program is gone); text files
  // open with an application that notes what it was given.
  writeFile(desktop / "home/data/dbus-1/services/org.gnome.NautilusPreviewer.service",
            "[D-BUS Service]\nName=org.gnome.NautilusPreviewer\nExec=/nonexistent/previewer\n");
  const auto opener = desktop / "opener.sh";
  // The script appends its argument as a line, so the file tells what was passed and also how
  // often: a second launch before the read would add a line and break the comparison below.
  writeFile(opener, "#!/bin/sh\necho \"$1\" >> '" + (desktop / "opened-text.txt").string() + "'\n");
  // Exec names the script directly, so it needs the execute bit.
  std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
  writeFile(desktop / "home/data/applications/zarnok-test-text.desktop",
            "[Desktop Entry]\nType=Application\nName=Test text\nExec=" + opener.string() +
                " %u\nMimeType=text/plain;\n");
  writeFile(desktop / "config/mimeapps.list", "[Default Applications]\ntext/plain=zarnok-test-text.desktop\n");
  // Started after the service file, the desktop entry and mimeapps.list are written, so they are
  // in place before the previewer can look for them.
  Service service(desktop);
  const std::string text = uriOf(folder / "b-text.txt");
  ASSERT_EQ(service.files.show(text).error, "");
  // value() with a default keeps events that lack one of these keys from throwing. The URI is
  // compared too, so an event about another file does not end the wait.
  service.previewer.waitFor([&](const Json& event) {
    return event.value("event", "") == "file-manager-opened-elsewhere" && event.value("uri", "") == text;
  });
  std::string opened;
  // The event does not tell that the script has finished, so its output is polled for about five
  // seconds. An empty read counts as not ready, because the shell creates the file before echo
  // writes into it.
  for (int attempt = 0; attempt < 100 && opened.empty(); ++attempt) {
    std::error_code missing;
    if (std::filesystem::exists(desktop / "opened-text.txt", missing))
      opened = testing_support::readFile(desktop / "opened-text.txt");
    if (opened.empty()) std::this_thread::sleep_for(50ms);
  }
  // Given as a path or as the URI, whichever the application's entry asks for.
  EXPECT_TRUE(opened == text + "\n" || opened == (folder / "b-text.txt").string() + "\n") << opened;
  EXPECT_FALSE(service.files.visible());
  // Notes lose nothing by it.
  ASSERT_EQ(service.files.show(uriOf(folder / "a-note.md"), "x11:0", false).error, "");
  service.previewer.waitShown(folder / "a-note.md");
  EXPECT_EQ(service.heading(), "Alpha note");
}

}  // namespace
