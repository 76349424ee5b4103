#include "host/file_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "tests/support/test_support.h"

namespace {

// Runs the main context until `done` holds or `allowed` has passed; whether it held.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds allowed) {
  const auto deadline = std::chrono::steady_clock::now() + allowed;
  while (!done() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

// Well under the few seconds GLib takes to notice a file in a folder that did
// not exist when it started watching.
constexpr std::chrono::milliseconds prompt{1000};

}  // namespace

TEST(FileWatch, FollowsAFileWhoseFoldersAppearOneByOne) {
  testing_support::TemporaryDirectory root;
  const auto file = root / "fonts/QuickLookFonts/current.json";
  int changes = 0;
  FileWatch watch(file, [&] { ++changes; });
  EXPECT_EQ(watch.watching(), root.path());

  std::filesystem::create_directory(root / "fonts");
  EXPECT_TRUE(spinUntil([&] { return watch.watching() == root / "fonts"; }, prompt));
  std::filesystem::create_directory(root / "fonts/QuickLookFonts");
  EXPECT_TRUE(spinUntil([&] { return watch.watching() == file.parent_path(); }, prompt));
  EXPECT_EQ(changes, 0);

  // Published as the publisher does: a new file renamed into place.
  testing_support::writeFile(root / "fonts/QuickLookFonts/.current.json.new", "{}");
  std::filesystem::rename(root / "fonts/QuickLookFonts/.current.json.new", file);
  EXPECT_TRUE(spinUntil([&] { return changes >= 1; }, prompt));

  // Other files of the folder are none of its business.
  const int before = changes;
  testing_support::writeFile(root / "fonts/QuickLookFonts/other.json", "{}");
  spinUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(changes, before);
}

// The folders and the file appear together, faster than the watch steps down.
TEST(FileWatch, AFileThatArrivesWithItsFoldersIsTold) {
  testing_support::TemporaryDirectory root;
  const auto file = root / "fonts/QuickLookFonts/current.json";
  int changes = 0;
  FileWatch watch(file, [&] { ++changes; });
  std::filesystem::create_directories(file.parent_path());
  testing_support::writeFile(file, "{}");
  EXPECT_TRUE(spinUntil([&] { return changes >= 1; }, prompt));
  EXPECT_EQ(watch.watching(), file.parent_path());

  // The folder goes, and comes back with a new file.
  std::filesystem::remove_all(root / "fonts");
  EXPECT_TRUE(spinUntil([&] { return watch.watching() == root.path(); }, prompt));
  const int before = changes;
  std::filesystem::create_directories(file.parent_path());
  testing_support::writeFile(file, "{}");
  EXPECT_TRUE(spinUntil([&] { return changes > before; }, prompt));
}
