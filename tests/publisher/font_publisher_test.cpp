/*
 * Runs FontPublisher::publish against temporary containers and compares the directory tree, the
 * manifest and the font files with what the published set should leave. Most tests publish several
 * sets in a row, because what a publication removes depends on the manifest it replaces. The rest
 * prepare damaged manifests, foreign or leftover files, unusable containers or a held lock first.
 * Where a publication must fail, the tree is captured beforehand and has to be identical
 * afterwards.
 */
#include "publisher/font_publisher.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/preview_file_error.h"
#include "platform/unique_fd.h"
#include "tests/publisher/publication_fixture.h"
#include "tests/publisher/publication_tree.h"
#include "tests/support/test_support.h"

using namespace publication_fixture;
namespace fs = std::filesystem;

namespace {

const std::vector<Font> fontsA = {font(11), font(12, ".otf", 700)};
const std::vector<Font> fontsB = {font(12, ".otf", 700), font(13)};  // shares one file with A
// Shares no font with the other two sets, so a file of A or B still present after publishing C was
// kept on purpose.
const std::vector<Font> fontsC = {font(14, ".otf")};

void publish(const fs::path& root, const std::vector<Font>& fonts) {
  FontPublisher::publish(root, bytesOf(input(fonts)));
}

// Identifies the file behind a name, so a test can tell a replaced file from one left in place;
// lstat reports a symbolic link itself instead of its target.
ino_t inode(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_ino;
}

mode_t permissions(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  // The mask drops the file type bits but keeps set-id and sticky bits, so a comparison with 0600
  // also rejects those.
  return status.st_mode & 07777;
}

// Turns a publication that must fail into its error kind. Exceptions of another type pass through
// and fail the test by themselves.
PreviewFileError::Case failureOf(const std::function<void()>& run) {
  try {
    run();
  } catch (const PreviewFileError& error) {
    return error.kind();
  }
  ADD_FAILURE() << "the publication succeeded";
  // Reached only after the failure is recorded; the value merely completes the function and
  // differs from the kind its callers expect.
  return PreviewFileError::encoding;
}

std::string currentManifest(const fs::path& root) { return testing_support::readFile(manifestPath(root)); }

}  // namespace

TEST(FontPublisherTest, WritesTheSnapshotLayout) {
  testing_support::TemporaryDirectory root;
  publish(root.path(), fontsA);

  // Comparing the whole set of names also shows that no temporary file stayed behind.
  EXPECT_EQ(entries(snapshotDirectory(root.path())), (std::set<std::string>{"current.json", "fonts"}));
  EXPECT_EQ(entries(fontsDirectory(root.path())), fileNames(fontsA));
  EXPECT_EQ(nlohmann::json::parse(currentManifest(root.path())), manifest(fontsA));
  for (const Font& f : fontsA) {
    EXPECT_EQ(testing_support::readFile(fontsDirectory(root.path()) / f.file()),
              std::string(f.bytes.begin(), f.bytes.end()));
    EXPECT_EQ(permissions(fontsDirectory(root.path()) / f.file()), 0600u);
  }
  EXPECT_EQ(permissions(snapshotDirectory(root.path())), 0700u);
  EXPECT_EQ(permissions(fontsDirectory(root.path())), 0700u);
  EXPECT_EQ(permissions(manifestPath(root.path())), 0600u);
}

TEST(FontPublisherTest, PublishingTheSameInputAgainRewritesEveryFileAndRemovesNothing) {
  testing_support::TemporaryDirectory root;
  publish(root.path(), fontsA);
  const auto before = publication_tree::state(root.path());
  std::map<std::string, ino_t> inodes;
  for (const Font& f : fontsA) inodes[f.file()] = inode(fontsDirectory(root.path()) / f.file());

  publish(root.path(), fontsA);
  EXPECT_EQ(publication_tree::state(root.path()), before);
  // Writing into the existing file would keep its inode, so a different number shows that a new
  // file took over the name even though the tree compares equal.
  for (const Font& f : fontsA) EXPECT_NE(inode(fontsDirectory(root.path()) / f.file()), inodes[f.file()]) << f.file();
}

TEST(FontPublisherTest, KeepsTheFilesOfTheReplacedManifestForOneGeneration) {
  testing_support::TemporaryDirectory root;
  publish(root.path(), fontsA);
  publish(root.path(), fontsB);
  // With the fonts named by seed, publishing B over A leaves 11, 12 and 13; publishing C next
  // leaves 12, 13 and 14, and 11 goes because the replaced manifest no longer names it.
  EXPECT_EQ(entries(fontsDirectory(root.path())), unite(fileNames(fontsA), fileNames(fontsB)));
  EXPECT_EQ(nlohmann::json::parse(currentManifest(root.path())), manifest(fontsB));

  publish(root.path(), fontsC);
  EXPECT_EQ(entries(fontsDirectory(root.path())), unite(fileNames(fontsB), fileNames(fontsC)));
}

TEST(FontPublisherTest, APublicationWithoutCustomFontsKeepsThePreviousFilesOnce) {
  testing_support::TemporaryDirectory root;
  publish(root.path(), fontsA);
  publish(root.path(), {});
  EXPECT_EQ(entries(fontsDirectory(root.path())), fileNames(fontsA));
  // A missing key would read as null and not compare equal, so the manifest must hold an explicit
  // empty array.
  EXPECT_EQ(nlohmann::json::parse(currentManifest(root.path()))["customFonts"], nlohmann::json::array());
  // Now the replaced manifest names no fonts itself, so nothing protects A's files any longer.
  publish(root.path(), {});
  EXPECT_TRUE(entries(fontsDirectory(root.path())).empty());
}

// A readable manifest of A would keep A's files for one more publication. Each case makes it
// unusable in another way, and the publication must still succeed, with A's files gone.
TEST(FontPublisherTest, AnUnusablePreviousManifestKeepsOnlyTheNewFiles) {
  const struct {
    const char* description;
    std::function<void(const fs::path&)> spoil;
  } cases[] = {
      {"malformed", [](const fs::path& p) { testing_support::writeFile(p, "{\"version\": 1,"); }},
      {"invalid", [](const fs::path& p) {
         auto m = nlohmann::json::parse(testing_support::readFile(p));
         m["version"] = 2;
         testing_support::writeFile(p, m.dump());
       }},
      {"over-long", [](const fs::path& p) {
         std::string text = testing_support::readFile(p);
         // Pads to 131073 bytes in total: a manifest of 500 bytes gets 130573 spaces. The text has
         // to be shorter than that, or the unsigned subtraction would wrap.
         text.append(131073 - text.size(), ' ');  // still valid JSON, one byte too long
         testing_support::writeFile(p, text);
       }},
      {"unreadable (a named pipe)", [](const fs::path& p) {
         fs::remove(p);
         // A plain blocking open of a pipe without a writer never returns, so this case would also
         // hang a publisher that opened the manifest that way.
         ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0);
       }},
      {"a symbolic link to a valid manifest", [](const fs::path& p) {
         // Two levels up from the manifest is the container itself, so the target lies outside the
         // snapshot directory and stays valid JSON; only the link can make it unusable.
         const fs::path elsewhere = p.parent_path().parent_path() / "elsewhere.json";
         fs::rename(p, elsewhere);
         fs::create_symlink(elsewhere, p);
       }},
      {"missing", [](const fs::path& p) { fs::remove(p); }},
  };
  for (const auto& c : cases) {
    testing_support::TemporaryDirectory root;
    publish(root.path(), fontsA);
    c.spoil(manifestPath(root.path()));
    publish(root.path(), fontsC);
    EXPECT_EQ(entries(fontsDirectory(root.path())), fileNames(fontsC)) << c.description;
    // symlink_status does not follow links, so this holds only if the pipe or link was replaced by
    // a real file and not written through.
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(manifestPath(root.path())))) << c.description;
    EXPECT_EQ(nlohmann::json::parse(currentManifest(root.path())), manifest(fontsC)) << c.description;
  }
}

TEST(FontPublisherTest, LeavesForeignEntriesAlone) {
  testing_support::TemporaryDirectory root;
  publish(root.path(), fontsA);
  const fs::path fonts = fontsDirectory(root.path());
  // 64 lower-case hex digits, the shape of a real font file name; each entry below departs from a
  // publisher's file in one respect, such as letter case, extension or file type.
  const std::string hex(64, 'a');
  testing_support::writeFile(fonts / "notes.txt", "mine");
  testing_support::writeFile(fonts / (std::string(64, 'A') + ".ttf"), "upper-case digest");
  testing_support::writeFile(fonts / (hex + ".woff2"), "another extension");
  // The name fits a font file exactly, so only its being a directory marks it as foreign; the
  // symbolic link below works the same way.
  fs::create_directory(fonts / (hex + ".ttf"));
  fs::create_symlink(fonts / "notes.txt", fonts / (std::string(64, 'b') + ".otf"));
  testing_support::writeFile(fonts / ".snapshot-0123ABCD-0000-4000-8000-000000000000", "upper-case temporary");
  testing_support::writeFile(snapshotDirectory(root.path()) / "other.json", "{}");
  // Taken before the second publication and stripped of A's fonts, leaving just the entries
  // planted above.
  std::set<std::string> foreign = entries(fonts);
  for (const std::string& name : fileNames(fontsA)) foreign.erase(name);

  publish(root.path(), fontsB);
  EXPECT_EQ(entries(fonts), unite(unite(foreign, fileNames(fontsA)), fileNames(fontsB)));
  EXPECT_EQ(nlohmann::json::parse(currentManifest(root.path())), manifest(fontsB));
  publish(root.path(), fontsC);
  EXPECT_EQ(entries(fonts), unite(unite(foreign, fileNames(fontsB)), fileNames(fontsC)));
  for (const Font& f : fontsA) {
    // Font 12 belongs to B as well and stays with the replaced snapshot, so the check applies to
    // font 11.
    if (!fileNames(fontsB).contains(f.file())) {
      EXPECT_FALSE(entries(fonts).contains(f.file()));
    }
  }
  EXPECT_TRUE(fs::exists(snapshotDirectory(root.path()) / "other.json"));
}

TEST(FontPublisherTest, RemovesLeftoverTemporariesInBothDirectories) {
  testing_support::TemporaryDirectory root;
  publish(root.path(), fontsA);
  const std::string leftover = ".snapshot-0123abcd-0000-4000-8000-00000000beef";
  testing_support::writeFile(snapshotDirectory(root.path()) / leftover, "half a manifest");
  testing_support::writeFile(fontsDirectory(root.path()) / leftover, "half a font");

  // Publishing the same fonts again leaves no font file to retire, so the leftovers are the only
  // names that may disappear.
  publish(root.path(), fontsA);
  EXPECT_EQ(entries(snapshotDirectory(root.path())), (std::set<std::string>{"current.json", "fonts"}));
  EXPECT_EQ(entries(fontsDirectory(root.path())), fileNames(fontsA));
}

TEST(FontPublisherTest, FailsWithoutAUsableContainerAndCreatesNothing) {
  const struct {
    const char* description;
    std::function<fs::path(const fs::path&)> make;  // returns the root to publish into
  } cases[] = {
      {"missing container", [](const fs::path& parent) { return parent / "missing"; }},
      {"container is a file", [](const fs::path& parent) {
         testing_support::writeFile(parent / "file", "");
         return parent / "file";
       }},
      {"container is a symbolic link", [](const fs::path& parent) {
         fs::create_directory(parent / "real");
         fs::create_symlink(parent / "real", parent / "link");
         return parent / "link";
       }},
      {"QuickLookFonts is a regular file", [](const fs::path& parent) {
         testing_support::writeFile(parent / "container" / "QuickLookFonts", "");
         return parent / "container";
       }},
      {"QuickLookFonts is a symbolic link", [](const fs::path& parent) {
         fs::create_directories(parent / "container" / "real");
         // The target is a usable directory, so following the link would let the publication
         // succeed; the refusal has to come from the link itself.
         fs::create_symlink(parent / "container" / "real", parent / "container" / "QuickLookFonts");
         return parent / "container";
       }},
      {"fonts is a regular file", [](const fs::path& parent) {
         testing_support::writeFile(parent / "container" / "QuickLookFonts" / "fonts", "");
         return parent / "container";
       }},
  };
  for (const auto& c : cases) {
    testing_support::TemporaryDirectory parent;
    const fs::path root = c.make(parent.path());
    // Captured after the case has set up its entries, so any difference later is the publisher's
    // doing.
    const auto before = publication_tree::state(parent.path());
    // Failures occur at different depths of opening the directories, and the count shows that
    // descriptors opened before the failure are closed again.
    const int descriptors = testing_support::openDescriptorCount();
    EXPECT_EQ(failureOf([&] { publish(root, fontsA); }), PreviewFileError::unavailable) << c.description;
    EXPECT_EQ(publication_tree::state(parent.path()), before) << c.description;
    EXPECT_EQ(testing_support::openDescriptorCount(), descriptors) << c.description;
  }
}

TEST(FontPublisherTest, CallsAfterOpenOnceUnderTheLockBeforeChangingAnything) {
  testing_support::TemporaryDirectory root;
  publish(root.path(), fontsA);
  const std::string leftover = ".snapshot-0123abcd-0000-4000-8000-00000000beef";
  // Gives the publication something to clean up, so removing leftovers before the callback would
  // show as a changed tree.
  testing_support::writeFile(fontsDirectory(root.path()) / leftover, "");
  const auto before = publication_tree::state(root.path());

  int calls = 0;
  const int descriptors = testing_support::openDescriptorCount();
  // A type unknown to the publisher: catching it shows that the callback's exception comes out
  // unchanged, not converted to a PreviewFileError.
  struct Refused {};
  EXPECT_THROW(FontPublisher::publish(root.path(), bytesOf(input(fontsC)),
                                      [&] {
                                        ++calls;
                                        UniqueFd other(::open(snapshotDirectory(root.path()).c_str(),
                                                              O_RDONLY | O_DIRECTORY | O_CLOEXEC));
                                        // flock locks belong to the open file description, so a
                                        // second open conflicts even within one process. A shared
                                        // request is refused only when the publisher's lock is
                                        // exclusive.
                                        EXPECT_NE(::flock(other.get(), LOCK_SH | LOCK_NB), 0) << "lock not held";
                                        EXPECT_EQ(publication_tree::state(root.path()), before);
                                        throw Refused{};
                                      }),
               Refused);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(publication_tree::state(root.path()), before);
  EXPECT_EQ(testing_support::openDescriptorCount(), descriptors);

  // The lock was released: a reader gets it at once.
  UniqueFd reader(::open(snapshotDirectory(root.path()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(::flock(reader.get(), LOCK_SH | LOCK_NB), 0);
}

TEST(FontPublisherTest, WaitsForTheLockAndGivesUpWhenItStaysHeld) {
  testing_support::TemporaryDirectory root;
  publish(root.path(), fontsA);
  UniqueFd holder(::open(snapshotDirectory(root.path()).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A shared lock, as a reader would take, is enough to keep out the publisher's exclusive one. It
  // stays held until the test ends, so the publication below returns only once its own wait has
  // run out.
  ASSERT_EQ(::flock(holder.get(), LOCK_SH), 0);
  const auto before = publication_tree::state(root.path());
  EXPECT_EQ(failureOf([&] { publish(root.path(), fontsC); }), PreviewFileError::unavailable);
  EXPECT_EQ(publication_tree::state(root.path()), before);
}
