/*
 * Checks where appGroupContainer puts a group's directory and when it returns nothing, on real
 * directories below a TemporaryDirectory. HomeDirectories takes the data home first and the home
 * second, so a test steers the lookup by which of the two it fills. The expected path is built by
 * hand, and the file system is then asked whether the directory exists and with which mode.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/app_group_container.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;

namespace {

constexpr std::string_view identifier = "ABCDE12345.app.example.group";

// The mask drops the file type bits and keeps setuid, setgid and sticky, so a directory's 040700
// compares as 0700.
mode_t permissions(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

}  // namespace

TEST(AppGroupContainer, UnderTheDataHomeCreatedPrivate) {
  TemporaryDirectory dir;
  auto data = dir / "data";
  auto container = appGroupContainer(identifier, HomeDirectories{data.string(), (dir / "home").string()});
  ASSERT_TRUE(container);
  EXPECT_EQ(*container, data / "group-containers" / identifier);
  EXPECT_TRUE(std::filesystem::is_directory(*container));
  EXPECT_EQ(permissions(*container), 0700u);
  EXPECT_EQ(permissions(data / "group-containers"), 0700u);
  // A usable data home wins, so the home that was also given must not even be created.
  EXPECT_FALSE(std::filesystem::exists(dir / "home"));

  // A second lookup finds the same directory.
  EXPECT_EQ(appGroupContainer(identifier, HomeDirectories{data.string(), std::nullopt}), container);
}

TEST(AppGroupContainer, FallsBackToTheHomeDirectory) {
  TemporaryDirectory dir;
  auto expected = dir / ".local/share/group-containers" / identifier;
  // An unset, an empty and a relative data home all count as none.
  for (const auto& dataHome : {std::optional<std::string>(), std::optional<std::string>(""),
                               std::optional<std::string>("relative/data")}) {
    EXPECT_EQ(appGroupContainer(identifier, HomeDirectories{dataHome, dir.path().string()}), expected)
        << dataHome.value_or("(unset)");
  }
  EXPECT_TRUE(std::filesystem::is_directory(expected));
}

TEST(AppGroupContainer, NothingWithoutAHomeOrADirectory) {
  TemporaryDirectory dir;
  // A plain file takes the parent directory's place, so no container can be created below it.
  testing_support::writeFile(dir / "data/group-containers", "a file in the way");
  EXPECT_EQ(appGroupContainer(identifier, HomeDirectories{std::nullopt, std::nullopt}), std::nullopt);
  EXPECT_EQ(appGroupContainer(identifier, HomeDirectories{std::nullopt, ""}), std::nullopt);
  EXPECT_EQ(appGroupContainer(identifier, HomeDirectories{(dir / "data").string(), std::nullopt}),
            std::nullopt);
  // The data home is usable here, so only the identifier can cause the refusal: it has to be one
  // plain path component.
  for (std::string_view bad : {"", ".", "..", "a/b", "../escape"}) {
    EXPECT_EQ(appGroupContainer(bad, HomeDirectories{dir.path().string(), std::nullopt}), std::nullopt)
        << bad;
  }
}
