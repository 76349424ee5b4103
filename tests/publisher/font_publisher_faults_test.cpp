// Publication against a file system that fails on demand and knows what a crash
// would keep: every write, sync and rename fails in turn, and a crash is
// simulated before every operation.
#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <new>

#include "core/preview_file_error.h"
#include "core/preview_font_manifest.h"
#include "core/preview_fonts.h"
#include "publisher/font_publication.h"
#include "publisher/font_publisher.h"
#include "publisher/font_snapshot_layout.h"
#include "tests/publisher/fault_injection_file_system.h"
#include "tests/publisher/publication_fixture.h"

using namespace publication_fixture;
using fault_injection::FileSystem;
using fault_injection::NodePtr;
using fault_injection::Operation;

namespace {

// A path inside the simulated file system. viewOf walks the same components by name, so the two
// must change together.
const std::string container = "/home/user/container";
const std::vector<Font> fontsA = {font(31), font(32, ".otf", 700)};
// A and B share one font and C shares none with either. Publishing B over A thus meets a file that
// is already there, while publishing C makes the survivors of the earlier snapshot easy to tell.
const std::vector<Font> fontsB = {font(32, ".otf", 700), font(33), font(34, ".otf")};
const std::vector<Font> fontsC = {font(35)};
// The name must be one that isTemporaryName recognises; otherwise the checks for remaining
// temporaries would pass without proving anything about it.
const std::string leftover = ".snapshot-00000000-0000-4000-8000-0000000000aa";
const std::string orphan = std::string(64, 'e') + ".ttf";  // named by no manifest

// The expected text comes from the same preparation step that publishing uses, so current.json can
// be compared byte for byte.
std::string manifestText(const std::vector<Font>& fonts) {
  return FontPublication::prepare(bytesOf(input(fonts))).manifest;
}

// What one tree holds of the snapshot.
struct View {
  // Has no value when current.json is absent, which differs from an empty file.
  std::optional<std::string> manifest;
  std::set<std::string> snapshotEntries;
  std::map<std::string, Bytes> fonts;  // regular files in fonts/

  std::set<std::string> fontNames() const {
    std::set<std::string> names;
    for (const auto& [name, bytes] : fonts) names.insert(name);
    return names;
  }
  // Looks in both directories, because a temporary can be left beside current.json as well as
  // among the fonts.
  bool hasTemporaries() const {
    for (const auto& name : snapshotEntries) {
      if (FontSnapshotLayout::isTemporaryName(name)) return true;
    }
    for (const auto& name : fontNames()) {
      if (FontSnapshotLayout::isTemporaryName(name)) return true;
    }
    return false;
  }
};

// A null node gives null again, so a path can be walked without checking each step.
NodePtr childOf(const NodePtr& node, const std::string& name) {
  if (!node) return nullptr;
  auto found = node->entries.find(name);
  return found == node->entries.end() ? nullptr : found->second;
}

// Copies names and contents out of the tree, so a view taken before a publication keeps its state
// afterwards. It works alike on a live tree and on what a crash left.
View viewOf(const NodePtr& root) {
  NodePtr node = root;
  for (const char* part : {"home", "user", "container", "QuickLookFonts"}) node = childOf(node, part);
  View view;
  // Without the snapshot directory the view stays empty, which isComplete reports as another
  // manifest.
  if (!node) return view;
  for (const auto& [name, child] : node->entries) view.snapshotEntries.insert(name);
  if (auto manifest = childOf(node, "current.json")) view.manifest = std::string(manifest->data.begin(), manifest->data.end());
  if (auto fonts = childOf(node, "fonts")) {
    for (const auto& [name, child] : fonts->entries) {
      // Links and special nodes are left out, so a font replaced by one counts as missing.
      if (child->type == fault_injection::Node::Type::file) view.fonts[name] = child->data;
    }
  }
  return view;
}

// Whether the view is the snapshot of `fonts` whole: its manifest, and every
// file that manifest names, valid.
::testing::AssertionResult isComplete(const View& view, const std::vector<Font>& fonts) {
  // An optional without a value is unequal to any text, so the manifest is known to exist when it
  // is dereferenced below. Surplus font files do not matter here; tests that care compare
  // fontNames() themselves.
  if (view.manifest != manifestText(fonts)) return ::testing::AssertionFailure() << "another current.json";
  const PreviewFontManifest manifest = PreviewFontManifest::decode(*view.manifest);
  for (const CachedPreviewFont& font : manifest.customFonts) {
    auto found = view.fonts.find(font.file);
    if (found == view.fonts.end()) return ::testing::AssertionFailure() << font.file << " missing";
    try {
      PreviewFonts::validate(found->second, font);
    } catch (const PreviewFileError&) {
      return ::testing::AssertionFailure() << font.file << " damaged";
    }
  }
  return ::testing::AssertionSuccess();
}

// Publishes; the error kind, or nothing on success.
std::optional<PreviewFileError::Case> publish(FileSystem& files, const std::vector<Font>& fonts) {
  // Only PreviewFileError becomes a return value. Anything else, such as an escaping
  // std::bad_alloc, fails the test that called.
  try {
    FontPublisher::publish(container, bytesOf(input(fonts)), {}, files);
    return std::nullopt;
  } catch (const PreviewFileError& error) {
    return error.kind();
  }
}

// A container holding snapshot A, made durable, with a leftover temporary in both
// directories and a font file that no manifest names.
void publishA(FileSystem& files) {
  files.makeDirectories(container);
  ASSERT_EQ(publish(files, fontsA), std::nullopt);
  // The container exists by now; the call serves to get its node.
  const NodePtr snapshot = childOf(files.makeDirectories(container), "QuickLookFonts");
  const NodePtr fonts = childOf(snapshot, "fonts");
  for (const auto& [directory, name] : {std::pair{snapshot, leftover}, {fonts, leftover}, {fonts, orphan}}) {
    auto file = fault_injection::makeNode(fault_injection::Node::Type::file);
    // The durable copy is set together with the visible one, here and in the directory entry
    // below, so these leftovers also survive a simulated crash. They are put straight into the
    // nodes, not through a publication.
    file->data = file->durableData = fontBytes(".ttf", 99);
    directory->entries[name] = directory->durableEntries[name] = file;
  }
}

}  // namespace

TEST(FontPublisherFaultsTest, EachFailedWriteSyncOrRenameLeavesWhatTheFailureAllows) {
  const std::set<std::string> filesAB = unite(fileNames(fontsA), fileNames(fontsB));
  std::map<std::string, int> rowsSeen;
  for (Operation operation : {Operation::write, Operation::sync, Operation::rename}) {
    for (int index = 1;; ++index) {
      FileSystem files;
      publishA(files);
      const View before = viewOf(files.root());
      // Set after snapshot A is in place, so the failures fall within the publication of B.
      files.failAt(operation, index);
      const auto result = publish(files, fontsB);
      // The index has passed the last operation of this kind, so nothing failed and the
      // publication must have succeeded. This is what ends the loop.
      if (!files.failed()) {
        EXPECT_EQ(result, std::nullopt);
        break;
      }
      const auto& failure = *files.failed();
      const std::string where = "operation " + std::to_string(static_cast<int>(operation)) + " #" + std::to_string(index);
      EXPECT_EQ(result, PreviewFileError::unavailable) << where;
      // A failure must not leak: the lock is released, descriptors are closed, and no change was
      // made outside the lock.
      EXPECT_FALSE(files.locked()) << where;
      EXPECT_EQ(files.openDescriptors(), 0) << where;
      EXPECT_EQ(files.unlockedChanges(), 0) << where;

      const View after = viewOf(files.root());
      // Nothing had been created yet, so even the old leftovers and the orphan must still be
      // there: cleaning up counts as a change too.
      if (!failure.afterFirstCreate) {
        ++rowsSeen["before any change"];
        EXPECT_EQ(after.manifest, before.manifest) << where;
        EXPECT_EQ(after.snapshotEntries, before.snapshotEntries) << where;
        EXPECT_EQ(after.fonts, before.fonts) << where;
      } else if (failure.inFontsDirectory && !failure.onDirectory) {
        ++rowsSeen["writing a font file"];
        EXPECT_TRUE(isComplete(after, fontsA)) << where;
        EXPECT_FALSE(after.hasTemporaries()) << where;
        // Some of B's fonts may be finished and others not, so only a subset can be required. The
        // orphan is in neither set and must be gone.
        for (const auto& name : after.fontNames()) EXPECT_TRUE(filesAB.contains(name)) << where << " " << name;
      } else if (!failure.afterManifestRename) {
        ++rowsSeen["syncing fonts or replacing current.json"];
        EXPECT_TRUE(isComplete(after, fontsA)) << where;
        EXPECT_FALSE(after.hasTemporaries()) << where;
        // All of B's fonts are in place but A's manifest still rules, so exactly the union
        // remains: fonts 31, 32, 33 and 34.
        EXPECT_EQ(after.fontNames(), filesAB) << where;
      } else {
        ++rowsSeen["syncing the snapshot directory"];
        // The rename has happened, so readers already see B although the call reports an error.
        // A's fonts stay, since a crash could still bring the old manifest back.
        EXPECT_TRUE(isComplete(after, fontsB)) << where;
        EXPECT_FALSE(after.hasTemporaries()) << where;
        EXPECT_EQ(after.fontNames(), filesAB) << where;
      }
    }
  }
  // Every row of the table was reached.
  EXPECT_EQ(rowsSeen.size(), 4u) << ::testing::PrintToString(rowsSeen);
}

TEST(FontPublisherFaultsTest, ACrashAnywhereLeavesTheOldOrTheNewSnapshotAndTheNextPublicationCleansUp) {
  int crashPoints = 0;
  for (int index = 1;; ++index) {
    FileSystem files;
    publishA(files);
    // The position counts from the creation of the file system, so the operations of publishA are
    // added: had it used 40, index 1 would mean operation 41.
    files.crashAt(files.operations() + index);
    // The simulated crash only takes an image of the durable state. The publication itself runs on
    // and must succeed.
    ASSERT_EQ(publish(files, fontsB), std::nullopt);
    const bool crashed = files.crashImage() != nullptr;
    // Past the last operation, the "crash" comes after the publication returned:
    // the new snapshot must be durable by then.
    const NodePtr image = crashed ? files.crashImage() : fault_injection::durableCopy(files.root());
    const View left = viewOf(image);
    const bool isA = isComplete(left, fontsA), isB = isComplete(left, fontsB);
    EXPECT_TRUE(isA || isB) << "crash before operation " << index;
    if (!crashed) {
      // Once publish has returned, the old snapshot is no longer an acceptable result.
      EXPECT_TRUE(isB);
    }

    // Starts from what the crash kept, as a restarted machine would.
    FileSystem recovered(image);
    ASSERT_EQ(publish(recovered, fontsC), std::nullopt) << index;
    const View next = viewOf(recovered.root());
    EXPECT_TRUE(isComplete(next, fontsC)) << index;
    EXPECT_FALSE(next.hasTemporaries()) << index;
    // The font files of the snapshot that C replaces are kept for one more publication and older
    // ones go. If A survived, fonts 31, 32 and 35 remain; if B did, 32, 33, 34 and 35.
    EXPECT_EQ(next.fontNames(), unite(fileNames(fontsC), fileNames(isB ? fontsB : fontsA))) << index;
    if (!crashed) break;
    ++crashPoints;
  }
  // Guards against a loop that ends early and so tests next to nothing.
  EXPECT_GT(crashPoints, 20);
  std::cout << "crash points of a publication survived (unsynced data dropped): " << crashPoints << "\n";
}

TEST(FontPublisherFaultsTest, ACrashDuringTheFirstPublicationLeavesNothingOrTheSnapshot) {
  // The container as the lookup leaves it: made long ago, or made just now with
  // its parents and not yet durable.
  for (const bool durableContainer : {true, false}) {
    for (int index = 1;; ++index) {
      const std::string where = std::string(durableContainer ? "durable" : "new") +
                                " container, crash before operation " + std::to_string(index);
      FileSystem files;
      files.makeDirectories(container, durableContainer);
      // No publication comes before this one, so the index is used without an offset.
      files.crashAt(index);
      ASSERT_EQ(publish(files, fontsA), std::nullopt) << where;
      const bool crashed = files.crashImage() != nullptr;
      const NodePtr image = crashed ? files.crashImage() : fault_injection::durableCopy(files.root());
      const View left = viewOf(image);
      if (crashed) {
        // There is no older snapshot to fall back on, so a missing manifest is allowed, but a
        // manifest whose fonts are missing or damaged is not.
        EXPECT_TRUE(!left.manifest || isComplete(left, fontsA)) << where;
      } else {
        EXPECT_TRUE(isComplete(left, fontsA)) << where;
      }
      FileSystem recovered(image);
      recovered.makeDirectories(container, false);  // the next lookup makes it again if it was lost
      ASSERT_EQ(publish(recovered, fontsC), std::nullopt) << where;
      EXPECT_TRUE(isComplete(viewOf(recovered.root()), fontsC)) << where;
      if (!crashed) break;
    }
  }
}

TEST(FontPublisherFaultsTest, ASyncThatFailedInThePreviousPublicationIsMadeGoodByTheNext) {
  int failedSyncs = 0;
  for (int index = 1;; ++index) {
    FileSystem files;
    // The container is not durable yet, so its own directory entry also depends on the syncs of
    // the publication.
    files.makeDirectories(container, false);
    files.failAt(Operation::sync, index);
    const auto first = publish(files, fontsA);
    // Fewer syncs than the index were made, so each of them has had its turn.
    if (!files.failed()) break;
    ++failedSyncs;
    EXPECT_EQ(first, PreviewFileError::unavailable) << "sync #" << index;

    files.failAt(Operation::write, 0);  // nothing fails from here on
    // The same fonts again: the files may look finished from the first attempt, but skipping them
    // for that reason would leave unsynced data behind.
    ASSERT_EQ(publish(files, fontsA), std::nullopt) << "sync #" << index;
    // The durable copy is examined, because in the live tree a missing sync would not show.
    EXPECT_TRUE(isComplete(viewOf(fault_injection::durableCopy(files.root())), fontsA))
        << "after sync #" << index << " of the first publication failed, the second left no durable snapshot";
  }
  EXPECT_GT(failedSyncs, 3);
}

TEST(FontPublisherFaultsTest, APreviousManifestUnreadableForAPassingReasonKeepsEveryFontFile) {
  using Kind = fault_injection::Node::Type;
  const auto replaceManifest = [](FileSystem& files, const NodePtr& node) {
    const NodePtr snapshot = childOf(files.makeDirectories(container), "QuickLookFonts");
    if (node) {
      // Both the visible and the durable entry change, so the spoiled manifest is a settled state
      // and not a pending write.
      snapshot->entries["current.json"] = snapshot->durableEntries["current.json"] = node;
    } else {
      snapshot->entries.erase("current.json");
      snapshot->durableEntries.erase("current.json");
    }
  };
  const auto fileOf = [](const std::string& text) {
    auto node = fault_injection::makeNode(Kind::file);
    node->data = node->durableData = bytesOf(text);
    return node;
  };
  // The cases fall into two groups. If the old manifest is missing or can be seen to be no
  // manifest, no fonts need keeping for it. If it merely could not be read this time, it may still
  // name fonts, so none may be removed.
  const struct {
    const char* description;
    std::function<void(FileSystem&)> spoil;
    bool swept;  // whether the font files of no manifest but the new one are removed
  } cases[] = {
      {"missing", [&](FileSystem& f) { replaceManifest(f, nullptr); }, true},
      {"a symbolic link", [&](FileSystem& f) { replaceManifest(f, fault_injection::makeNode(Kind::link)); },
       true},
      {"a FIFO", [&](FileSystem& f) { replaceManifest(f, fault_injection::makeNode(Kind::special)); }, true},
      {"over the limit",
       [&](FileSystem& f) { replaceManifest(f, fileOf(std::string(PreviewFonts::manifestLimit + 1, ' '))); },
       true},
      {"not a manifest", [&](FileSystem& f) { replaceManifest(f, fileOf("{\"version\": 1,")); }, true},
      {"too many open files", [](FileSystem& f) { f.failOpen("current.json", EMFILE); }, false},
      {"out of memory while opening", [](FileSystem& f) { f.failOpen("current.json", ENOMEM); }, false},
      {"an I/O error while reading",
       [](FileSystem& f) {
         // The error is handed over as an exception pointer, so the same hook can raise either a
         // file error or std::bad_alloc.
         f.failRead(std::make_exception_ptr(PreviewFileError(PreviewFileError::unavailable)));
       },
       false},
      {"out of memory while reading",
       [](FileSystem& f) { f.failRead(std::make_exception_ptr(std::bad_alloc())); }, false},
  };
  // Fonts 31 to 34 and the orphan, five names in all. A sweep leaves only B's three and takes font
  // 31 and the orphan.
  const std::set<std::string> everyFile = unite(unite(fileNames(fontsA), fileNames(fontsB)), {orphan});
  for (const auto& c : cases) {
    FileSystem files;
    publishA(files);
    c.spoil(files);
    // An unreadable old manifest must not stop the new publication, whatever the reason.
    ASSERT_EQ(publish(files, fontsB), std::nullopt) << c.description;
    const View after = viewOf(files.root());
    EXPECT_TRUE(isComplete(after, fontsB)) << c.description;
    // Temporaries are recognised by name alone, so they go even when the old manifest could not be
    // read.
    EXPECT_FALSE(after.hasTemporaries()) << c.description;
    EXPECT_EQ(after.fontNames(), c.swept ? fileNames(fontsB) : everyFile) << c.description;
  }
}

TEST(FontPublisherFaultsTest, AfterAFailedLastSyncACrashInTheNextPublicationStillLeavesAWholeSnapshot) {
  // Find the last sync of publishing B over A: the one after current.json is replaced.
  int lastSync = 0;
  for (int index = 1;; ++index) {
    FileSystem files;
    publishA(files);
    files.failAt(Operation::sync, index);
    publish(files, fontsB);
    // A sync must fail in each round until the wanted one is found; running out of syncs would
    // otherwise loop for ever.
    ASSERT_TRUE(files.failed().has_value());
    if (files.failed()->afterManifestRename) {
      lastSync = index;
      break;
    }
  }

  for (int index = 1;; ++index) {
    FileSystem files;
    publishA(files);
    files.failAt(Operation::sync, lastSync);
    // The new manifest is visible, but its rename was never made durable. This is the state from
    // which the next publication starts.
    ASSERT_EQ(publish(files, fontsB), PreviewFileError::unavailable);
    // Position 0 is never reached, so this switches the failure off and the next publication fails
    // only by the crash.
    files.failAt(Operation::write, 0);
    files.crashAt(files.operations() + index);
    ASSERT_EQ(publish(files, fontsC), std::nullopt);
    // No image means that the publication of C ended before the crash point, so every point has
    // been tried.
    if (!files.crashImage()) break;
    const View left = viewOf(files.crashImage());
    // A is still possible, because the rename to B may be lost in the crash. Its fonts must
    // therefore outlive the start of the next publication, until a newer manifest is durable.
    EXPECT_TRUE(isComplete(left, fontsA) || isComplete(left, fontsB) || isComplete(left, fontsC))
        << "crash before operation " << index << " of the next publication";
  }
}
