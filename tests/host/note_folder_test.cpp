/*
 * Checks how a folder's notes are recognised, listed in order and stepped through. The name alone
 * decides what counts as Markdown, while a listing also depends on what stands on disk, so the
 * later tests build real files, links and pipes in a temporary directory. Stepping to a neighbour
 * is expected to follow the listing's order and to give nothing past either end.
 */
#include "host/note_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;

namespace {

// Keeps the order but drops the temporary folder's path, so a test can write its expected list as
// plain file names.
std::vector<std::string> names(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.push_back(path.filename().string());
  return out;
}

}  // namespace

TEST(NoteFolder, MarkdownIsKnownByItsExtension) {
  // Case is ignored and only the last extension counts: "a.md.txt" is no note, nor is "md", which
  // has no dot.
  const std::pair<const char*, bool> cases[] = {
      {"a.md", true},    {"a.MD", true},     {"a.markdown", true}, {"a.Markdown", true},
      {"a.mdown", true}, {"a.mkd", true},    {"a.mkdn", true},     {"a.mdwn", true},
      {"a.mdtxt", true}, {"a.mdtext", true}, {"a.txt", false},     {"a.md.txt", false},
      {"a.png", false},  {"md", false},      {"a.mdx", false},     {"README", false},
  };
  for (const auto& [name, markdown] : cases) EXPECT_EQ(NoteFolder::isMarkdownName(name), markdown) << name;
}

TEST(NoteFolder, NotesAreListedInTheFileManagersNaturalOrder) {
  // How letters of different case or accents sort follows the user's locale;
  // numbers sort by value in every locale.
  TemporaryDirectory folder;
  // Written out of order on purpose. Compared byte by byte, "Note 10.md" would come before "Note
  // 2.md"; by value it comes last, and "02b" counts as 2 and so follows "2a".
  for (const char* name :
       {"Note 10.md", "Note 2.md", "Note 3.markdown", "Note 1.md", "Note 2a.md", "Note 02b.MD"}) {
    writeFile(folder / name, "# note\n");
  }
  // Not notes: other files, hidden notes, folders and FIFOs named like notes.
  writeFile(folder / "Note 5.png", "png");
  writeFile(folder / ".Note 6.md", "# hidden\n");
  std::filesystem::create_directory(folder / "Note 7.md");
  // An assertion that stops the test, since without the pipe the listing below would pass without
  // having tried one.
  ASSERT_EQ(::mkfifo((folder / "Note 8.md").c_str(), 0600), 0);
  // The target is never created, so this link has a note's name but leads nowhere.
  std::filesystem::create_symlink(folder / "missing.md", folder / "Note 9.md");
  // A link to a note is a note.
  std::filesystem::create_symlink(folder / "Note 1.md", folder / "Note 4 link.md");

  EXPECT_EQ(names(NoteFolder::notesIn(folder.path())),
            (std::vector<std::string>{"Note 1.md", "Note 2.md", "Note 2a.md", "Note 02b.MD",
                                      "Note 3.markdown", "Note 4 link.md", "Note 10.md"}));
  // A folder that does not exist gives an empty list; an exception here would fail the test.
  EXPECT_TRUE(NoteFolder::notesIn(folder / "absent").empty());
}

TEST(NoteFolder, StepsToNeighboursAndStopsAtTheEnds) {
  TemporaryDirectory folder;
  for (const char* name : {"a 1.md", "a 2.md", "a 10.md"}) writeFile(folder / name, "x");
  struct Case {
    const char* from;
    int step;
    std::optional<std::string> to;
  };
  const Case cases[] = {
      {"a 1.md", 1, "a 2.md"},
      {"a 2.md", 1, "a 10.md"},
      {"a 10.md", 1, std::nullopt},
      {"a 10.md", -1, "a 2.md"},
      {"a 1.md", -1, std::nullopt},
      // A note deleted while shown still has its neighbours.
      {"a 3.md", 1, "a 10.md"},
      {"a 3.md", -1, "a 2.md"},
      {"a 99.md", 1, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto next = NoteFolder::neighbour(folder / c.from, c.step);
    // Both sides become an optional name, so a missing neighbour compares equal to nullopt and a
    // wrong one shows up by its name.
    EXPECT_EQ(next ? std::optional(next->filename().string()) : std::nullopt, c.to)
        << c.from << " " << c.step;
  }
}

TEST(NoteFolder, NamesThatCollateAlikeStillHaveAnOrder) {
  TemporaryDirectory folder;
  // Names that differ only in the bytes a collation may ignore; stepping through
  // them must visit each once and end.
  for (const char* name : {"same.md", "Same.md", "SAME.md"}) writeFile(folder / name, "x");
  std::vector<std::string> visited;
  // front() needs a list that is not empty, which the three files just written provide.
  std::optional<std::filesystem::path> at = NoteFolder::notesIn(folder.path()).front();
  // The limit of 10 turns a walk that goes round in circles into a wrong count instead of a test
  // that never ends.
  while (at && visited.size() < 10) {
    visited.push_back(at->filename().string());
    at = NoteFolder::neighbour(*at, 1);
  }
  EXPECT_EQ(visited.size(), 3u);
}

TEST(NoteFolder, SymbolicLinksCountWhenTheyStayInTheFolder) {
  testing_support::TemporaryDirectory root;
  const auto folder = root / "notes";
  testing_support::writeFile(folder / "a.md", "a");
  testing_support::writeFile(folder / "sub/target.md", "t");
  testing_support::writeFile(root / "outside.md", "o");
  std::filesystem::create_symlink(folder / "sub/target.md", folder / "b.md");
  std::filesystem::create_symlink(root / "outside.md", folder / "c.md");
  std::filesystem::create_symlink(folder / "missing.md", folder / "d.md");
  // "sub/target.md" is reached only through the link b.md: the listing does not go down into
  // subfolders itself.
  EXPECT_EQ(NoteFolder::notesIn(folder),
            (std::vector<std::filesystem::path>{folder / "a.md", folder / "b.md"}));
  EXPECT_TRUE(NoteFolder::staysInside(folder / "b.md", folder));
  EXPECT_FALSE(NoteFolder::staysInside(folder / "c.md", folder));
  EXPECT_FALSE(NoteFolder::staysInside(folder / "d.md", folder));
  // This path begins with the folder's own and the file exists, so only resolving the ".." can
  // tell that it leads outside.
  EXPECT_FALSE(NoteFolder::staysInside(folder / "../outside.md", folder));
}
