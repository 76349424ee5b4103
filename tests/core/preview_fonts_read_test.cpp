/*
 * Checks that a font snapshot on disk is read as a whole or not at all. Snapshot writes a good one
 * into a temporary container: a QuickLookFonts directory with current.json and a fonts directory
 * whose files are named by their SHA-256. read() locks QuickLookFonts, decodes the manifest,
 * checks the font files against it and returns CSS and attachments, or throws; load() turns
 * failures into an empty result. The tests break one thing at a time, map the exception to a
 * Failure, and look for descriptors and locks left behind.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <simdjson.h>

#include <chrono>
#include <functional>
#include <future>
#include <optional>

#include "core/preview_file_error.h"
#include "core/preview_font_css.h"
#include "core/preview_font_lock.h"
#include "core/preview_fonts.h"
#include "platform/sha256.h"
#include "platform/unique_fd.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
namespace fs = std::filesystem;

namespace {

// A font's content with the names derived from it: file is the hex digest plus the extension, so
// changed bytes need a new name.
struct FontFile {
  Bytes bytes;
  std::string sha;
  std::string file;
};

// The digest covers tag and body together. "OTTO" and "glyphs of b" give 4 + 11 = 15 bytes, a size
// that some of the broken cases below rely on.
FontFile fontFile(std::string_view tag, std::string_view body, const std::string& extension) {
  Bytes bytes(tag.begin(), tag.end());
  bytes.insert(bytes.end(), body.begin(), body.end());
  std::string sha = sha256Hex(bytes);
  return FontFile{bytes, sha, sha + extension};
}

// All but the weight follows from the file, so two entries made from one file share family, file
// name, digest and size.
CachedPreviewFont entry(const FontFile& font, std::int64_t weight) {
  return CachedPreviewFont{"ZarnokCustomFont-" + font.sha, weight, font.file, font.sha,
                           static_cast<std::int64_t>(font.bytes.size())};
}

// A group names a font by family and weight alone; this gives the pair that points to a custom
// font.
PreviewFont reference(const CachedPreviewFont& font) { return PreviewFont{font.family, font.weight}; }

std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

UniqueFd openDirectory(const fs::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Tries the lock on a description of its own, so even a shared lock that a reader in this process
// left behind shows up as busy.
bool exclusiveLockIsFree(const fs::path& path) {
  UniqueFd other = openDirectory(path);
  if (!other || ::flock(other.get(), LOCK_EX | LOCK_NB) != 0) return false;
  ::flock(other.get(), LOCK_UN);
  return true;
}

// A container holding a good snapshot: a TrueType file named at weights 400 and
// 700 and an OpenType file, behind families with characters that need escaping.
class Snapshot {
 public:
  // The TrueType tag starts with a zero byte, where a C string would end, so its length of 4 is
  // given explicitly.
  Snapshot()
      : trueType(fontFile(std::string_view("\0\1\0\0", 4), "glyphs of a", ".ttf")),
        openType(fontFile("OTTO", "glyphs of b", ".otf")),
        customFonts{entry(trueType, 400), entry(trueType, 700), entry(openType, 400)},
        groups{{reference(customFonts[0]), {"Fallback \"Sans\" <b>\\", 400}},
               {reference(customFonts[2])},
               {reference(customFonts[1])}} {
    writeManifest(PreviewFontManifest{1, groups, customFonts});
    writeFont(trueType);
    writeFont(openType);
  }

  fs::path snapshot() const { return root / "QuickLookFonts"; }
  fs::path fonts() const { return snapshot() / "fonts"; }

  void writeManifest(const PreviewFontManifest& manifest) const {
    testing_support::writeFile(snapshot() / "current.json", manifest.encode());
  }
  void writeFont(const FontFile& font) const { testing_support::writeFile(fonts() / font.file, text(font.bytes)); }

  // The body rule comes first, then one font-face rule for each manifest entry: three here,
  // although there are two files.
  std::string expectedCSS() const {
    std::string css = PreviewFontCSS::bodyRule(groups);
    for (const auto& font : customFonts) css += PreviewFontCSS::fontFaceRule(font);
    return css;
  }

  TemporaryDirectory root;
  // The order of these members matters. They are initialised as declared, and customFonts is built
  // from the two files, then groups from customFonts; moving one up would make it read members
  // that do not exist yet.
  const FontFile trueType, openType;
  const std::vector<CachedPreviewFont> customFonts;
  const PreviewFontGroups groups;
};

// json stands for a decoder error, which comes out of read() with its own type and not as a
// PreviewFileError.
enum class Failure { none, unavailable, limit, json };

Failure readFailure(const fs::path& root, const PreviewCancellation& token = PreviewCancellation()) {
  try {
    PreviewFonts::read(root, token);
    return Failure::none;
  } catch (const PreviewFileError& error) {
    // Kinds other than limit are folded into unavailable.
    return error.kind() == PreviewFileError::limit ? Failure::limit : Failure::unavailable;
  } catch (const simdjson::simdjson_error&) {
    return Failure::json;
  }
}

}  // namespace

TEST(PreviewFontsRead, ReadsTheWholeSnapshot) {
  Snapshot s;
  // Compared with the count after the read, so a descriptor left open shows up as a difference.
  const int descriptors = testing_support::openDescriptorCount();
  PreviewFontSnapshot snapshot = PreviewFonts::read(s.root.path());
  EXPECT_EQ(testing_support::openDescriptorCount(), descriptors);
  EXPECT_TRUE(exclusiveLockIsFree(s.snapshot())) << "the shared lock is released";

  EXPECT_EQ(snapshot.css, s.expectedCSS());
  // Special characters in a family name become CSS hex escapes, each ended by a space: \22 is the
  // quote, \3c and \3e the angle brackets, \5c the backslash. The space matters in "\3c b", where
  // the letter b would otherwise be taken as one more hex digit.
  EXPECT_NE(snapshot.css.find(R"("Fallback \22 Sans\22  \3c b\3e \5c ")"), std::string::npos) << snapshot.css;
  // The shared file travels once and is named by two rules, in manifest order.
  PreviewAttachments expected{
      {"workspace-font-" + s.trueType.file, PreviewAttachment{s.trueType.bytes, "font/ttf"}},
      {"workspace-font-" + s.openType.file, PreviewAttachment{s.openType.bytes, "font/otf"}},
  };
  EXPECT_EQ(snapshot.resources, expected);
  const std::string rule400 = "font-weight:400;src:url(\"cid:workspace-font-" + s.trueType.file + "\")";
  const std::string rule700 = "font-weight:700;src:url(\"cid:workspace-font-" + s.trueType.file + "\")";
  ASSERT_NE(snapshot.css.find(rule400), std::string::npos);
  EXPECT_LT(snapshot.css.find(rule400), snapshot.css.find(rule700));

  // On a good snapshot load() must give just what read() gives.
  auto loaded = PreviewFonts::load(s.root.path(), PreviewCancellation());
  EXPECT_EQ(loaded.css, snapshot.css);
  EXPECT_EQ(loaded.resources, snapshot.resources);
}

TEST(PreviewFontsRead, WithManifestGivesTheManifestOfTheSnapshotItReads) {
  Snapshot s;
  const int descriptors = testing_support::openDescriptorCount();
  PreviewFonts::PreviewFontReading reading = PreviewFonts::readWithManifest(s.root.path());
  EXPECT_EQ(testing_support::openDescriptorCount(), descriptors);
  EXPECT_TRUE(exclusiveLockIsFree(s.snapshot())) << "the shared lock is released";
  EXPECT_EQ(reading.manifest, (PreviewFontManifest{1, s.groups, s.customFonts}));
  EXPECT_EQ(reading.snapshot.css, s.expectedCSS());
  // Three entries but two attachments, since weights 400 and 700 share the TrueType file.
  EXPECT_EQ(reading.snapshot.resources.size(), 2u);

  // A broken font file fails it as it fails read(): no manifest without its fonts.
  testing_support::writeFile(s.fonts() / s.openType.file, "OTTO but not the digest");
  EXPECT_THROW(PreviewFonts::readWithManifest(s.root.path()), PreviewFileError);
}

TEST(PreviewFontsRead, WithoutCustomFontsNeedsNoFontsDirectory) {
  Snapshot s;
  // With no custom fonts no file is needed, so the missing directory is no error. Among the broken
  // snapshots below, where the manifest does list fonts, it is one.
  fs::remove_all(s.fonts());
  PreviewFontGroups groups{{{"Serif", 300}}, {}, {}};
  s.writeManifest(PreviewFontManifest{1, groups, {}});
  PreviewFontSnapshot snapshot = PreviewFonts::read(s.root.path());
  EXPECT_EQ(snapshot.css, PreviewFontCSS::bodyRule(groups));
  EXPECT_TRUE(snapshot.resources.empty());
}

TEST(PreviewFontsRead, ThreeEmptyGroupsGiveTheDefaultBodyRule) {
  Snapshot s;
  testing_support::writeFile(s.snapshot() / "current.json",
                             R"({"version":1,"fonts":{"global":[],"editor":[],"code":[]},"customFonts":[]})");
  // Written out and not built with bodyRule, so that a changed default is noticed. An empty group
  // falls back to a CSS variable and weight 400.
  EXPECT_EQ(PreviewFonts::read(s.root.path()).css,
            "body {--markdown-global-font-family:var(--qv-font-family);--markdown-global-font-weight:400;"
            "--markdown-editor-font-family:var(--qv-font-family-marlune);--markdown-editor-font-weight:400;"
            "--markdown-code-font-family:var(--qv-font-family-code);--markdown-code-font-weight:400;}");
}

TEST(PreviewFontsRead, ManifestOfExactlyTheReadLimit) {
  Snapshot s;
  std::string json = PreviewFontManifest{1, s.groups, s.customFonts}.encode();
  // Spaces after the closing brace are valid JSON whitespace, so the padding reaches the limit
  // exactly without changing the content.
  json.resize(PreviewFonts::manifestLimit, ' ');
  testing_support::writeFile(s.snapshot() / "current.json", json);
  EXPECT_EQ(PreviewFonts::read(s.root.path()).css, s.expectedCSS());
}

TEST(PreviewFontsRead, OtherReadersDoNotHinder) {
  Snapshot s;
  UniqueFd other = openDirectory(s.snapshot());
  // Held on a separate description, this lock lets other shared locks in but no exclusive one, so
  // the read succeeds only if it asks for a shared lock.
  ASSERT_EQ(::flock(other.get(), LOCK_SH | LOCK_NB), 0);
  EXPECT_EQ(PreviewFonts::read(s.root.path()).css, s.expectedCSS());
  EXPECT_EQ(::flock(other.get(), LOCK_UN), 0);
}

TEST(PreviewFontsRead, BrokenSnapshotsGiveNothing) {
  // Each case breaks a good snapshot; it may hand back another root to read and a
  // descriptor to keep open while reading.
  struct Broken {
    // Empty means the snapshot's own root is read.
    std::optional<fs::path> root;
    // Keeps a lock alive across the read, as closing the descriptor would drop it.
    UniqueFd holder;
  };
  struct Case {
    const char* name;
    // Takes the snapshot as const: a case changes the files on disk, not the values the fixture
    // was built from.
    std::function<Broken(const Snapshot&)> breakIt;
    Failure failure;
  };
  const Case cases[] = {
      {"no container", [](const Snapshot& s) { return Broken{s.root / "missing", {}}; }, Failure::unavailable},
      {"container is a link",
       [](const Snapshot& s) {
         // The link leads back to the good container, so the link itself is the one thing wrong.
         fs::create_directory_symlink(s.root.path(), s.root / "link");
         return Broken{s.root / "link", {}};
       },
       Failure::unavailable},
      {"no QuickLookFonts",
       [](const Snapshot& s) {
         fs::remove_all(s.snapshot());
         return Broken{};
       },
       Failure::unavailable},
      {"QuickLookFonts is a link",
       [](const Snapshot& s) {
         // The content stays whole behind the link, so a reader that followed it would succeed.
         fs::rename(s.snapshot(), s.root / "real");
         fs::create_directory_symlink(s.root / "real", s.snapshot());
         return Broken{};
       },
       Failure::unavailable},
      {"QuickLookFonts is a file",
       [](const Snapshot& s) {
         fs::remove_all(s.snapshot());
         testing_support::writeFile(s.snapshot(), "{}");
         return Broken{};
       },
       Failure::unavailable},
      {"publication holds the exclusive lock",
       [](const Snapshot& s) {
         UniqueFd holder = openDirectory(s.snapshot());
         // The readers open the directory themselves, so this lock shuts them out although it
         // belongs to the same process.
         EXPECT_EQ(::flock(holder.get(), LOCK_EX | LOCK_NB), 0);
         return Broken{std::nullopt, std::move(holder)};
       },
       Failure::unavailable},
      {"current.json missing",
       [](const Snapshot& s) {
         fs::remove(s.snapshot() / "current.json");
         return Broken{};
       },
       Failure::unavailable},
      {"current.json is a link",
       [](const Snapshot& s) {
         fs::rename(s.snapshot() / "current.json", s.snapshot() / "real.json");
         // The relative target resolves beside the link and leads to the valid manifest, so the
         // refusal is due to the link.
         fs::create_symlink("real.json", s.snapshot() / "current.json");
         return Broken{};
       },
       Failure::unavailable},
      {"current.json is a directory",
       [](const Snapshot& s) {
         fs::remove(s.snapshot() / "current.json");
         fs::create_directory(s.snapshot() / "current.json");
         return Broken{};
       },
       Failure::unavailable},
      {"current.json is a FIFO",
       [](const Snapshot& s) {
         fs::remove(s.snapshot() / "current.json");
         // A plain open of a FIFO for reading waits for a writer, and none comes here, so the
         // reader must refuse it without such a wait.
         EXPECT_EQ(::mkfifo((s.snapshot() / "current.json").c_str(), 0600), 0);
         return Broken{};
       },
       Failure::unavailable},
      {"current.json one byte over the read limit",
       [](const Snapshot& s) {
         std::string json = PreviewFontManifest{1, s.groups, s.customFonts}.encode();
         // One space more than the largest accepted manifest, with the same JSON in front, so the
         // size alone decides.
         json.resize(PreviewFonts::manifestLimit + 1, ' ');
         testing_support::writeFile(s.snapshot() / "current.json", json);
         return Broken{};
       },
       Failure::limit},
      {"current.json not JSON",
       [](const Snapshot& s) {
         testing_support::writeFile(s.snapshot() / "current.json", "version = 1");
         return Broken{};
       },
       Failure::json},
      {"current.json cut short",
       [](const Snapshot& s) {
         std::string json = PreviewFontManifest{1, s.groups, s.customFonts}.encode();
         // Drops the closing brace, the last character that encode() writes.
         testing_support::writeFile(s.snapshot() / "current.json", json.substr(0, json.size() - 1));
         return Broken{};
       },
       Failure::json},
      {"version 2",
       [](const Snapshot& s) {
         // This text decodes without error, and the version is refused afterwards, hence
         // unavailable and not json.
         s.writeManifest(PreviewFontManifest{2, s.groups, s.customFonts});
         return Broken{};
       },
       Failure::unavailable},
      {"no fonts directory",
       [](const Snapshot& s) {
         fs::remove_all(s.fonts());
         return Broken{};
       },
       Failure::unavailable},
      {"fonts directory is a link",
       [](const Snapshot& s) {
         // The font files remain reachable through the link, so following it would give good
         // fonts.
         fs::rename(s.fonts(), s.snapshot() / "real");
         fs::create_directory_symlink(s.snapshot() / "real", s.fonts());
         return Broken{};
       },
       Failure::unavailable},
      {"a font file missing",
       [](const Snapshot& s) {
         fs::remove(s.fonts() / s.openType.file);
         return Broken{};
       },
       Failure::unavailable},
      {"a font file is a link",
       [](const Snapshot& s) {
         fs::rename(s.fonts() / s.openType.file, s.fonts() / "real.otf");
         fs::create_symlink("real.otf", s.fonts() / s.openType.file);
         return Broken{};
       },
       Failure::unavailable},
      {"a font file whose bytes do not match its digest",
       [](const Snapshot& s) {
         std::string bytes = text(s.openType.bytes);
         // Flips the lowest bit of the last byte, turning b into c. The size is still 15 bytes, so
         // the digest alone gives the change away.
         bytes.back() ^= 1;
         testing_support::writeFile(s.fonts() / s.openType.file, bytes);
         return Broken{};
       },
       Failure::unavailable},
      {"a font file longer than its size",
       [](const Snapshot& s) {
         // Makes 16 bytes where the manifest records 15.
         testing_support::writeFile(s.fonts() / s.openType.file, text(s.openType.bytes) + "!");
         return Broken{};
       },
       Failure::unavailable},
      {"a font file over the file limit",
       [](const Snapshot& s) {
         // Lengthens the file with zero bytes without writing them out. The size no longer matches
         // the manifest either, yet the expected kind is limit, so the file limit has to win over
         // that mismatch.
         EXPECT_EQ(::truncate((s.fonts() / s.openType.file).c_str(), PreviewFonts::fileLimit + 1), 0);
         return Broken{};
       },
       Failure::limit},
  };
  for (const auto& c : cases) {
    // A new snapshot for each case keeps the damage of one from reaching the next.
    Snapshot s;
    Broken broken = c.breakIt(s);
    const fs::path root = broken.root.value_or(s.root.path());
    // Counted after breakIt, so a descriptor held by the case is part of the baseline.
    const int descriptors = testing_support::openDescriptorCount();

    EXPECT_EQ(readFailure(root), c.failure) << c.name;
    // The same damage read through load() must give no CSS and no attachments, not the part that
    // was still good.
    PreviewFontSnapshot loaded = PreviewFonts::load(root, PreviewCancellation());
    EXPECT_EQ(loaded.css, "") << c.name;
    EXPECT_TRUE(loaded.resources.empty()) << c.name;

    EXPECT_EQ(testing_support::openDescriptorCount(), descriptors) << c.name;
    // Has to come before the probe below: the case's own exclusive lock would look like one the
    // reader had kept.
    broken.holder.reset();
    // symlink_status does not follow links, so the probe is skipped where the case removed
    // QuickLookFonts or put a link or a file in its place.
    if (fs::is_directory(fs::symlink_status(s.snapshot()))) {
      EXPECT_TRUE(exclusiveLockIsFree(s.snapshot())) << c.name << ": the lock is released";
    }
  }
}

TEST(PreviewFontsRead, AFifoOrADeviceInPlaceOfAFontFileGivesNothingWithoutBlocking) {
  struct Case {
    const char* name;
    std::function<int(const fs::path&)> make;  // 0 when made
  };
  std::vector<Case> cases = {{"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600); }}};
  // Making a device node takes privilege; /dev/zero's numbers where it is granted.
  // Read as a file, it would never end.
  {
    // The node is tried once in a snapshot of its own. Without the privilege the device case is
    // left out instead of failing.
    Snapshot probe;
    if (::mknod((probe.root / "zero").c_str(), S_IFCHR | 0600, makedev(1, 5)) == 0) {
      cases.push_back(
          {"a device", [](const fs::path& p) { return ::mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 5)); }});
    }
  }
  for (const auto& c : cases) {
    Snapshot s;
    const fs::path font = s.fonts() / s.openType.file;
    // The regular file has to go first, since mkfifo and mknod fail on a path that exists.
    fs::remove(font);
    ASSERT_EQ(c.make(font), 0) << c.name;
    const int descriptors = testing_support::openDescriptorCount();

    // Runs on a thread of its own, so that a blocked read can be noticed by a timeout instead of
    // hanging the whole test.
    auto reading = std::async(std::launch::async, [&] { return readFailure(s.root.path()); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      // A reader blocked in the open of a FIFO is let go by a writer.
      UniqueFd writer(::open(font.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
      ADD_FAILURE() << c.name << ": the read blocked";
      // The thread uses s by reference and must finish before this round ends and s is destroyed.
      // The writer above has to be opened first, or this wait could last for ever.
      reading.wait();
      continue;
    }
    EXPECT_EQ(reading.get(), Failure::unavailable) << c.name;
    EXPECT_EQ(PreviewFonts::load(s.root.path(), PreviewCancellation()).css, "") << c.name;
    EXPECT_EQ(testing_support::openDescriptorCount(), descriptors) << c.name;
    EXPECT_TRUE(exclusiveLockIsFree(s.snapshot())) << c.name;
  }
}

TEST(PreviewFontsRead, CancelledBeforeReadingGivesNothing) {
  Snapshot s;
  PreviewCancellation cancelled;
  // Cancelled before either call, so the good snapshot must still give nothing.
  cancelled.cancel();
  const int descriptors = testing_support::openDescriptorCount();
  EXPECT_EQ(readFailure(s.root.path(), cancelled), Failure::unavailable);
  PreviewFontSnapshot loaded = PreviewFonts::load(s.root.path(), cancelled);
  EXPECT_EQ(loaded.css, "");
  EXPECT_TRUE(loaded.resources.empty());
  EXPECT_EQ(testing_support::openDescriptorCount(), descriptors);
  EXPECT_TRUE(exclusiveLockIsFree(s.snapshot()));
}

TEST(PreviewFontsRead, CancelledBetweenFontFilesGivesNothing) {
  // The second font shares the first one's file, so only the test between two
  // fonts can notice the cancellation: no further file is read.
  Snapshot s;
  const CachedPreviewFont first = s.customFonts[0], second = s.customFonts[1];
  // Makes the two entries that share the TrueType file the whole manifest, one directly after the
  // other.
  s.writeManifest(PreviewFontManifest{1, {{reference(first), reference(second)}, {}, {}}, {first, second}});
  ASSERT_EQ(first.file, second.file);

  const int descriptors = testing_support::openDescriptorCount();
  PreviewCancellation token;
  int handled = 0;
  Failure failure = Failure::none;
  try {
    // The callback runs when a font has been handled. It cancels during the first call, so a count
    // of 1 shows that the second font never got that far.
    PreviewFonts::read(s.root.path(), token, [&](const CachedPreviewFont&) {
      ++handled;
      token.cancel();
    });
  } catch (const PreviewFileError& error) {
    // Another kind of file error becomes limit, which the expectation below rejects.
    failure = error.kind() == PreviewFileError::unavailable ? Failure::unavailable : Failure::limit;
  }
  EXPECT_EQ(failure, Failure::unavailable);
  EXPECT_EQ(handled, 1);
  EXPECT_EQ(testing_support::openDescriptorCount(), descriptors);
  EXPECT_TRUE(exclusiveLockIsFree(s.snapshot()));

  // Read again without cancelling, the snapshot is whole: the failure was the cancellation.
  PreviewCancellation later;
  PreviewFontSnapshot loaded = PreviewFonts::load(s.root.path(), later);
  EXPECT_FALSE(loaded.css.empty()) << "the snapshot itself is good";
}

TEST(PreviewFontsLoad, NoContainerGivesNothing) {
  // container() gives nullopt without a bundle, a home or a valid identifier, and load() takes
  // that as it is and answers with an empty snapshot.
  PreviewFontSnapshot loaded = PreviewFonts::load(std::nullopt, PreviewCancellation());
  EXPECT_EQ(loaded.css, "");
  EXPECT_TRUE(loaded.resources.empty());
}
