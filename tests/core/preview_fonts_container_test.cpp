/*
 * Checks which app group identifiers are accepted and how one found in a bundle's Info.plist leads
 * to the container path. An identifier passes with ten capital letters or digits, a point and then
 * the exact suffix. The tests go from that bare rule to the bundles of the built app, and then to
 * container(), which gets a bundle made in a temporary directory and a set of home directories. A
 * missing bundle, home or valid identifier gives nullopt.
 */
#include <gtest/gtest.h>

#include "core/preview_fonts.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;

namespace {

// A bundle whose Info.plist holds `entry` (a <key> and its value) or nothing.
std::optional<Bundle> bundleWith(const TemporaryDirectory& dir, const std::string& entry) {
  // Writes the same path on each call, so a test can use one directory for several entries,
  // opening the bundle anew each time.
  testing_support::writeFile(dir / "Test.appex/Contents/Info.plist",
                             "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                             "<plist version=\"1.0\"><dict>"
                             "<key>CFBundleIdentifier</key><string>app.example.test</string>" +
                                 entry + "</dict></plist>\n");
  return Bundle::open(dir / "Test.appex");
}

std::string groupEntry(const std::string& value) {
  return "<key>ZarnokQuickLookAppGroup</key><string>" + value + "</string>";
}

}  // namespace

TEST(PreviewFontsContainer, IdentifierRule) {
  const std::string suffix = "app.example.group";
  struct Case {
    std::string identifier;
    bool accepted;
  };
  // The whole text must match. The newline case would slip through a pattern whose end anchor also
  // matches before a final line break, and the appxexample case through one with unescaped points.
  const Case cases[] = {
      {"ABCDE12345.app.example.group", true},
      {"0000000000.app.example.group", true},
      {"ZZZZZZZZZZ.app.example.group", true},
      {"ABCDE1234.app.example.group", false},    // nine characters
      {"ABCDE123456.app.example.group", false},  // eleven characters
      {"ABCDe12345.app.example.group", false},   // a lower-case letter
      {"ABCDE-2345.app.example.group", false},
      {"ABCDE12345app.example.group", false},    // no point
      {"ABCDE12345.app.example.other", false},   // another suffix
      {"ABCDE12345.app.example.groupx", false},  // a trailing letter
      {"ABCDE12345.app.example.group\n", false},
      {"ABCDE12345.APP.EXAMPLE.GROUP", false},
      {"ABCDE12345.appxexample.group", false},   // the points are literal
      {"XABCDE12345.app.example.group", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PreviewFonts::isAppGroupIdentifier(c.identifier, suffix), c.accepted) << c.identifier;
  }
  EXPECT_TRUE(PreviewFonts::isAppGroupIdentifier("ABCDE12345." + std::string(PreviewFonts::appGroupSuffix)));
}

TEST(PreviewFontsContainer, BuiltBundlesCarryAnAcceptedIdentifier) {
  EXPECT_TRUE(PreviewFonts::isAppGroupIdentifier(ZARNOK_APP_GROUP));
  // The app and the extension inside it must carry the same identifier, or they would resolve to
  // different containers.
  for (const auto& bundlePath : {testing_support::appDirectory(),
                                 testing_support::appDirectory() / "Contents/PlugIns/ZarnokQuickLook.appex"}) {
    auto bundle = Bundle::open(bundlePath);
    // Stops the test on a bundle that did not open, since the next line dereferences it.
    ASSERT_TRUE(bundle) << bundlePath;
    EXPECT_EQ(PreviewFonts::appGroupIdentifier(*bundle), std::string(ZARNOK_APP_GROUP)) << bundlePath;
  }
}

TEST(PreviewFontsContainer, FromTheBundlesIdentifier) {
  const std::string identifier = "ABCDE12345." + std::string(PreviewFonts::appGroupSuffix);
  TemporaryDirectory dir;
  // The container lies under the first directory given here; the second can stay empty.
  HomeDirectories home{(dir / "data").string(), std::nullopt};

  EXPECT_EQ(PreviewFonts::container(bundleWith(dir, groupEntry(identifier)), home),
            dir / "data/group-containers" / identifier);
}

TEST(PreviewFontsContainer, NothingWithoutAValidIdentifierOrContainer) {
  const std::string identifier = "ABCDE12345." + std::string(PreviewFonts::appGroupSuffix);
  TemporaryDirectory dir;
  HomeDirectories home{(dir / "data").string(), std::nullopt};
  struct Case {
    const char* name;
    std::string entry;
  };
  // Dropping the first character leaves BCDE12345, nine long, and the X in front makes eleven. The
  // number and array cases have the wrong plist type, the array even with a valid identifier
  // inside.
  const Case cases[] = {
      {"no key", ""},
      {"a number under the key", "<key>ZarnokQuickLookAppGroup</key><integer>1234567890</integer>"},
      {"an array under the key", "<key>ZarnokQuickLookAppGroup</key><array><string>" + identifier +
                                     "</string></array>"},
      {"nine leading characters", groupEntry(identifier.substr(1))},
      {"eleven leading characters", groupEntry("X" + identifier)},
      {"a lower-case letter", groupEntry("aBCDE12345." + std::string(PreviewFonts::appGroupSuffix))},
      {"another suffix", groupEntry("ABCDE12345.app.example.other")},
      {"a trailing letter", groupEntry(identifier + "x")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PreviewFonts::container(bundleWith(dir, c.entry), home), std::nullopt) << c.name;
  }
  // Nothing else in this test makes the data directory, so its absence shows that the refused
  // cases left the disk alone.
  EXPECT_FALSE(std::filesystem::exists(dir / "data")) << "nothing is created for a refused identifier";

  EXPECT_EQ(PreviewFonts::container(std::nullopt, home), std::nullopt) << "no bundle";
  // The bundle is good this time, so the missing home is the one reason for nullopt.
  EXPECT_EQ(PreviewFonts::container(bundleWith(dir, groupEntry(identifier)),
                                    HomeDirectories{std::nullopt, std::nullopt}),
            std::nullopt)
      << "no home directory";
}
