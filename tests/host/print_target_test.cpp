/*
 * Runs a table of note paths through PrintTarget::of and checks the folder and the name it gives
 * for each.
 */
#include "host/print_target.h"

#include <gtest/gtest.h>

TEST(PrintTarget, ThePdfIsNamedAfterTheNoteInTheDocumentsFolder) {
  struct Case {
    const char* note;
    std::optional<std::filesystem::path> documents;
    const char* folder;
    const char* name;
  };
  // Only the last extension is dropped, so "v1.2 plan.md" keeps its inner dot. Without a documents
  // folder, the third argument is the folder.
  const Case cases[] = {
      {"/notes/Shopping list.md", "/home/u/Documents", "/home/u/Documents", "Shopping list"},
      {"/notes/report.markdown", std::nullopt, "/home/u", "report"},
      {"/notes/v1.2 plan.md", "/home/u/Documents", "/home/u/Documents", "v1.2 plan"},
      // A name that is not UTF-8 is shown as GLib shows file names.
      {"/notes/caf\xe9.md", "/d", "/d", "caf\uFFFD"},
  };
  for (const auto& c : cases) {
    const auto target = PrintTarget::of(c.note, c.documents, "/home/u");
    EXPECT_EQ(target.folder, c.folder) << c.note;
    EXPECT_EQ(target.name, c.name) << c.note;
  }
}
