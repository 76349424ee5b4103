// Where a reply is written: only to the output named, as a new file that takes
// the output's name, never through a link there and never over the note.
#include "extension/reply_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using testing_support::readFile;
using testing_support::TemporaryDirectory;
using testing_support::writeFile;
namespace fs = std::filesystem;

// The three texts differ, so reading any file back shows whose content it holds.
const std::string reply = "MIME-Version: 1.0\r\n\r\nthe reply";
const std::string noteText = "# The note\n";
const std::string victimText = "someone else's file\n";

// A folder holding note.md and, elsewhere, victim.txt; `arrange` puts
// something at (or makes) the output path.
struct Case {
  std::string name;
  // Runs once the note and the victim exist, so it can link to either, and returns the path that
  // is then passed as the output.
  std::function<fs::path(const TemporaryDirectory& folder, const fs::path& note, const fs::path& victim)>
      arrange;
  // True when the reply must end up at the output, false when the call must refuse and leave the
  // folder's names as they were.
  bool written;
};

// Sorted because a directory iterator gives no fixed order. Links are listed under their own
// names, dangling ones too.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplyFile, WritesOnlyTheOutputAndNeverThroughALinkOrOverTheNote) {
  const std::vector<Case> cases = {
      {"a new output", [](const auto& folder, auto&, auto&) { return folder / "out.mhtml"; }, true},
      {"an earlier reply is replaced",
       [](const auto& folder, auto&, auto&) {
         // Far longer than the 30 bytes of the reply, so an old tail left behind would show when
         // the output is read back.
         writeFile(folder / "out.mhtml", std::string(100000, 'x'));
         return folder / "out.mhtml";
       },
       true},
      {"a link at the output is replaced, its target untouched",
       [](const auto& folder, auto&, const fs::path& victim) {
         fs::create_symlink(victim, folder / "out.mhtml");
         return folder / "out.mhtml";
       },
       true},
      {"a dangling link at the output creates nothing where it points",
       [](const auto& folder, auto&, const fs::path& victim) {
         // The target does not exist, so readFile could not notice it being made; the listing of
         // the other folder does.
         fs::create_symlink(victim.parent_path() / "created.txt", folder / "out.mhtml");
         return folder / "out.mhtml";
       },
       true},
      {"the note itself", [](auto&, const fs::path& note, auto&) { return note; }, false},
      {"the note by another way of writing its path",
       [](const auto& folder, const fs::path& note, auto&) { return folder / "." / note.filename(); }, false},
      {"a hard link to the note",
       [](const auto& folder, const fs::path& note, auto&) {
         // Two names for one file: comparing paths cannot tell that this is the note.
         fs::create_hard_link(note, folder / "out.mhtml");
         return folder / "out.mhtml";
       },
       false},
      {"a directory",
       [](const auto& folder, auto&, auto&) {
         fs::create_directory(folder / "out.mhtml");
         return folder / "out.mhtml";
       },
       false},
      {"a folder that does not exist",
       [](const auto& folder, auto&, auto&) { return folder / "missing" / "out.mhtml"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory folder, elsewhere;
    const fs::path note = folder / "note.md";
    const fs::path victim = elsewhere / "victim.txt";
    writeFile(note, noteText);
    writeFile(victim, victimText);
    const fs::path output = c.arrange(folder, note, victim);
    // Taken after arrange, so whatever it put at the output already counts as present.
    const std::vector<std::string> before = namesIn(folder.path());

    EXPECT_EQ(writeReplyFile(output, reply, note), c.written);

    EXPECT_EQ(readFile(note), noteText);
    EXPECT_EQ(readFile(victim), victimText);
    EXPECT_EQ(namesIn(elsewhere.path()), std::vector<std::string>{"victim.txt"});
    if (c.written) {
      // is_symlink looks at the name itself while readFile follows links, so both checks are
      // needed to show that the reply sits here and not behind a link.
      EXPECT_FALSE(fs::is_symlink(output));
      EXPECT_EQ(readFile(output), reply);
      std::vector<std::string> after = before;
      // A new output turns {note.md} into {note.md, out.mhtml}; a replaced one was listed before
      // and must not be counted twice.
      if (std::find(after.begin(), after.end(), output.filename().string()) == after.end()) {
        after.push_back(output.filename().string());
        std::sort(after.begin(), after.end());
      }
      EXPECT_EQ(namesIn(folder.path()), after) << "a temporary was left behind";
    } else {
      EXPECT_EQ(namesIn(folder.path()), before) << "a refusal changed the folder";
    }
  }
}

TEST(ReplyFile, ANoteGivenAsALinkIsNotWrittenOverThroughThatLink) {
  TemporaryDirectory folder;
  writeFile(folder / "real.md", noteText);
  fs::create_symlink(folder / "real.md", folder / "note.md");
  EXPECT_FALSE(writeReplyFile(folder / "note.md", reply, folder / "note.md"));
  EXPECT_FALSE(writeReplyFile(folder / "real.md", reply, folder / "note.md"));
  EXPECT_EQ(readFile(folder / "real.md"), noteText);
  EXPECT_TRUE(fs::is_symlink(folder / "note.md"));
}

TEST(ReplyFile, TheReplyFileIsMadeWithTheUsualPermissions) {
  TemporaryDirectory folder;
  // The empty path stands for no note, and must not stop the write.
  ASSERT_TRUE(writeReplyFile(folder / "out.mhtml", reply, {}));
  struct stat info {};
  ASSERT_EQ(::stat((folder / "out.mhtml").c_str(), &info), 0);
  // umask can only be read by setting it, so the old value is put back at once. With a mask of 022
  // the expected mode is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

}  // namespace
