/*
 * Tests a folder listing that is made away from the caller's thread and announced by a callback
 * while the GLib main context runs. A test calls follow(), turns the main context with runUntil
 * until the callback or an answer arrives, and then asks neighbour() for the note beside another.
 * Before the first listing is in, neighbour() gives nothing. Even waiting for something not to
 * happen goes through runUntil, since a callback could not show itself while the context stands
 * still.
 */
#include "host/folder_listing.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;

namespace {

// Runs the main loop until `done` holds or `seconds` pass; whether it held.
bool runUntil(const std::function<bool()>& done, int seconds = 20) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  // Asked once more after the loop, so a condition met by the last iteration counts even if the
  // deadline has passed.
  return done();
}

// Reduces a path to its file name for comparison with plain strings; no neighbour stays nullopt,
// which equals no name.
std::optional<std::string> name(const std::optional<std::filesystem::path>& path) {
  return path ? std::optional(path->filename().string()) : std::nullopt;
}

}  // namespace

TEST(FolderListing, ListsOffTheCallersThreadAndFollowsTheFolder) {
  TemporaryDirectory folder;
  for (const char* note : {"a.md", "c.md"}) writeFile(folder / note, "x");
  int listed = 0;
  FolderListing listing([&] { ++listed; });
  listing.follow(folder.path());
  EXPECT_FALSE(listing.listed()) << "listed in the caller's call";
  EXPECT_EQ(listing.neighbour(folder / "a.md", 1), std::nullopt);
  ASSERT_TRUE(runUntil([&] { return listed == 1; }));
  EXPECT_EQ(name(listing.neighbour(folder / "a.md", 1)), "c.md");

  // A new note is seen without being asked for, and a burst of changes lists
  // the folder again a few times at most, not once per change.
  writeFile(folder / "b.md", "x");
  for (int i = 0; i < 50; ++i) writeFile(folder / ("tmp" + std::to_string(i) + ".txt"), "x");
  ASSERT_TRUE(runUntil([&] { return name(listing.neighbour(folder / "a.md", 1)) == "b.md"; }));
  // 51 files were written since the first listing, which is in this count too, so one listing per
  // change would come to far more than 4.
  EXPECT_LE(listing.listings(), 4u);
  // Contents that change move no note.
  const unsigned before = listing.listings();
  writeFile(folder / "a.md", "changed");
  // A condition that cannot hold uses up the full second, which gives an unwanted listing time to
  // happen.
  runUntil([] { return false; }, 1);
  EXPECT_EQ(listing.listings(), before);
}

TEST(FolderListing, AListingOfAFolderLeftIsNeverUsedAndTheObjectMayGoMidListing) {
  TemporaryDirectory first, second;
  writeFile(first / "one.md", "x");
  writeFile(first / "two.md", "x");
  writeFile(second / "x.md", "x");
  writeFile(second / "y.md", "x");
  int listed = 0;
  FolderListing listing([&] { ++listed; });
  listing.follow(first.path());
  // The main context has not run since the first follow(), so the first folder's listing cannot
  // have been announced yet. Its result has to be dropped: the callback count ends at 1, not 2.
  listing.follow(second.path());
  ASSERT_TRUE(runUntil([&] { return listing.listed(); }));
  EXPECT_EQ(listing.neighbour(first / "one.md", 1), std::nullopt);
  EXPECT_EQ(name(listing.neighbour(second / "x.md", 1)), "y.md");
  EXPECT_EQ(listed, 1);

  int late = 0;
  {
    auto going = std::make_unique<FolderListing>([&] { ++late; });
    // The object is destroyed with its listing just begun. The counter lives outside the block, so
    // a late callback would still be counted.
    going->follow(first.path());
  }
  runUntil([] { return false; }, 1);
  EXPECT_EQ(late, 0) << "a callback reached an object that was gone";
}
