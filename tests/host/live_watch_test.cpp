/*
 * Checks that a list of files is reduced to their distinct parent folders, in order of first
 * appearance and cut off at a fixed limit.
 */
#include "host/live_watch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

TEST(LiveWatch, AHostileNoteOfManyImagesIsWatchedWithinBounds) {
  // 4,000 image files in 100 folders, each named four times: a bounded number
  // of folders, the note's own first.
  const std::filesystem::path note = "/notes/Note.md";
  std::vector<std::filesystem::path> files{note};
  for (int round = 0; round < 4; ++round) {
    for (int i = 0; i < 4000; ++i)
      files.emplace_back("/notes/" + std::to_string(i % 100) + "/" + std::to_string(i) + ".png");
  }
  const auto folders = LiveWatch::foldersToWatch(files);
  ASSERT_EQ(folders.size(), LiveWatch::folderLimit);
  EXPECT_EQ(folders[0], "/notes");
  EXPECT_EQ(folders[1], "/notes/0");
  // The note's folder takes index 0 and image i, for i below 100, first names folder i, so index
  // 63 holds /notes/62.
  EXPECT_EQ(folders[63], "/notes/62");
  EXPECT_EQ(LiveWatch::foldersToWatch({note, "/notes/a.png", "/notes/x/b.png", "/notes/x/c.png"}),
            (std::vector<std::filesystem::path>{"/notes", "/notes/x"}));
}
