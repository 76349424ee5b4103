/*
 * Checks whether a navigation may go on in the window and, if not, what is to be done instead.
 * Each request joins the URI with three facts: whether it asks for a new window, whether the
 * reader followed a link, and which URI the window itself is loading, empty for none. The action
 * of a stopped request is one of the kinds that NoteLinks uses.
 */
#include "host/note_navigation.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

using Kind = NoteLinks::Action::Kind;

TEST(NoteNavigation, OnlyTheWindowsOwnLoadsAndTheReadersLinksLeadAnywhere) {
  testing_support::TemporaryDirectory root;
  const auto folder = root / "notes";
  const auto note = folder / "Start.md";
  testing_support::writeFile(note, "# start\n");
  testing_support::writeFile(folder / "Other.md", "# other\n");
  const std::string page = NoteLinks::documentUri(note);
  const std::string other = NoteLinks::documentUri(folder / "Other.md");
  // Nowhere.md is never written, so a followed link to it is missing and not openNote.
  const std::string missing = NoteLinks::documentUri(folder / "Nowhere.md");
  constexpr bool followed = true, script = false, newWindow = true, sameWindow = false;

  struct Case {
    std::string uri;
    bool newWindow;
    bool followed;
    std::string pending;
    bool allow;
    Kind kind;  // of the action when not allowed
  };
  // The first three rows change one fact at a time: the load passes only in the same window and
  // while its URI is the pending one. Further down, a pending page does not let a script load the
  // other note.
  const Case cases[] = {
      // The window's own load of the page, and only while it is pending.
      {page, sameWindow, script, page, true, Kind::stay},
      {page, newWindow, script, page, false, Kind::stay},
      {page, sameWindow, script, "", false, Kind::stay},
      // Places within the page scroll, in the same window only.
      {page + "#fn1", sameWindow, followed, "", true, Kind::stay},
      {page + "#fn1", sameWindow, script, "", true, Kind::stay},
      {page + "#fn1", newWindow, followed, "", false, Kind::stay},
      // The reader's links do what they lead to; nothing else leaves the page.
      {"https://example.com/", sameWindow, followed, "", false, Kind::external},
      {"https://example.com/", newWindow, followed, "", false, Kind::external},
      {"https://example.com/", sameWindow, script, "", false, Kind::refuse},
      {other + "#part", sameWindow, followed, "", false, Kind::openNote},
      {other, sameWindow, script, page, false, Kind::refuse},
      {missing, sameWindow, followed, "", false, Kind::missing},
      {missing, sameWindow, script, "", false, Kind::refuse},
      {"javascript:alert(1)", sameWindow, followed, "", false, Kind::refuse},
      {"file://" + note.string(), sameWindow, followed, "", false, Kind::refuse},
  };
  for (const auto& c : cases) {
    // The braces fill the request by position, and two neighbouring fields are both bool, so
    // swapping them would still compile.
    const auto decision = decideNavigation({c.uri, c.newWindow, c.followed, c.pending}, note);
    EXPECT_EQ(decision.allow, c.allow) << c.uri << " " << c.newWindow << c.followed;
    // A jump to "#fn1" is allowed but is not the window's own load, as nothing is pending then.
    EXPECT_EQ(decision.ownLoad, c.allow && c.pending == c.uri) << c.uri;
    if (!c.allow) {
      EXPECT_EQ(decision.action.kind, c.kind) << c.uri << " " << c.newWindow << c.followed;
    }
  }
  // The table compares only the kind of action, so this checks that the note and the fragment
  // reach the caller as well.
  const auto open = decideNavigation({other + "#part", sameWindow, followed, ""}, note);
  EXPECT_EQ(open.action.note, folder / "Other.md");
  EXPECT_EQ(open.action.fragment, "part");
}
