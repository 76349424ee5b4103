// The window keeps answering and shows what a folder holds, whatever it holds:
// a FIFO in a note's place, names that are not UTF-8, a note that goes and
// comes back, a careless test hook command.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/host/previewer_process.h"
#include "tests/support/test_support.h"

using namespace previewer_process;

namespace {

const char* headingScript = "document.querySelector('h1') ? document.querySelector('h1').textContent : ''";
const char* textScript = "document.body ? document.body.textContent : ''";

// Whether the previewer answers the hook within `allowed`: a frozen main loop
// fails the test here instead of hanging the run.
bool answers(Previewer& previewer, std::chrono::seconds allowed) {
  previewer.send({{"do", "windows"}});
  return previewer.waitForEvent("windows", allowed).contains("windows");
}

}  // namespace

// A FIFO renamed over the note shown: looking at it must not open it, since an
// open of a FIFO waits for a writer that never comes.
TEST(AnsweringWindow, AFifoInPlaceOfTheShownNoteNeverFreezesTheWindow) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# A\n");
  testing_support::writeFile(notes / "b.md", "# B\n");
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");
  ASSERT_EQ(::mkfifo((notes / ".f").c_str(), 0600), 0);
  std::filesystem::rename(notes / ".f", notes / "a.md");
  // The change is seen and acted on (60 ms after it), then the window answers.
  std::this_thread::sleep_for(1s);
  const bool answered = answers(previewer, 10s);
  if (!answered) {
    // A writer lets a blocked open go, so that the previewer can be quit.
    const int writer = ::open((notes / "a.md").c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  ASSERT_TRUE(answered) << "the window froze on a FIFO\n" << previewer.dump();
  // Not a note: said so, and the folder's notes are still there to go to.
  EXPECT_EQ(previewer.waitShown(notes / "a.md", 20s)["kind"], "notice");
  EXPECT_TRUE(previewer.key("Right"));
  previewer.waitShown(notes / "b.md");
  EXPECT_EQ(previewer.eval(headingScript), "B");
  EXPECT_TRUE(answers(previewer, 10s));
}

// A path is bytes: a note named in Latin-1 renders as any other.
TEST(AnsweringWindow, ANoteWhoseNameIsNotUtf8IsShown) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  const auto note = notes / "caf\xE9 latin.md";
  testing_support::writeFile(note, "# Latin-1 name\n");
  Previewer previewer(desktop, {note});
  const Json shown = previewer.waitShown();
  EXPECT_EQ(shown["kind"], "page") << previewer.dump();
  EXPECT_EQ(previewer.eval(headingScript), "Latin-1 name");
}

// Deleted while shown, the note says it is gone, not that it could not be
// read; written again, it shows again.
TEST(AnsweringWindow, ANoteThatGoesSaysSoAndShowsAgainWhenItReturns) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# Here\n");
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");
  std::filesystem::rename(notes / "a.md", notes / "moved.txt");
  EXPECT_EQ(previewer.waitShown(notes / "a.md")["kind"], "notice");
  const std::string text = previewer.eval(textScript).get<std::string>();
  EXPECT_NE(text.find("no longer there"), std::string::npos) << text;
  EXPECT_EQ(text.find("could not be read"), std::string::npos) << text;
  std::filesystem::rename(notes / "moved.txt", notes / "a.md");
  EXPECT_EQ(previewer.waitShown(notes / "a.md")["kind"], "page");
  EXPECT_EQ(previewer.eval(headingScript), "Here");
}

// A hook command with a member of the wrong type is answered "error", and the
// previewer goes on.
TEST(AnsweringWindow, AHookCommandOfTheWrongTypeIsAnErrorNotAnEnd) {
  Desktop desktop;
  const auto notes = desktop / "notes";
  testing_support::writeFile(notes / "a.md", "# A\n");
  Previewer previewer(desktop, {notes / "a.md"});
  previewer.waitShown(notes / "a.md");
  for (const Json& command : {Json{{"do", 5}}, Json{{"do", "key"}, {"window", "one"}},
                              Json{{"do", "key"}, {"key", 7}}, Json{{"do", "fonts"}, {"global", 3}}}) {
    previewer.send(command);
    EXPECT_TRUE(previewer.waitForEvent("error", 10s).contains("message")) << command;
  }
  EXPECT_TRUE(answers(previewer, 10s));
}
