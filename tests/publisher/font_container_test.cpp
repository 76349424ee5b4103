// The publisher tool as the host application runs it: a real process in a real
// bundle tree, with its own home directory.
#include <gtest/gtest.h>

#include "tests/publisher/host_bundle.h"
#include "tests/publisher/publication_fixture.h"

using namespace publication_fixture;
using namespace host_bundle;

namespace {

// Input that the publication tests accept, so where a test passes it and expects a refusal, the
// arguments or the bundle must be the cause.
std::string validInput() { return input({font(21), font(22, ".otf", 700)}).dump(); }

}  // namespace

TEST(FontContainerTest, PrintsTheContainerPathOnOneLine) {
  HostBundle host(plistWithIdentifier(identifier));
  // Without arguments the tool only looks the container up; the input is given to show that this
  // mode leaves it alone.
  const Result result = host.run(host.tool(), {}, "ignored");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, host.container().string() + "\n");
  // The lookup creates the directory as well as naming it, so a caller can use the printed path at
  // once.
  EXPECT_TRUE(fs::is_directory(host.container()));
  EXPECT_EQ(result.inputConsumed, 0);
}

TEST(FontContainerTest, FollowsXdgDataHome) {
  HostBundle host(plistWithIdentifier(identifier));
  const fs::path dataHome = host.directory() / "data";
  // The fourth argument sets the data home for this run. The expected path then starts there, with
  // no part of the home directory in it.
  const Result result = host.run(host.tool(), {}, "", dataHome);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, (dataHome / "group-containers" / identifier).string() + "\n");
}

TEST(FontContainerTest, PublishesFromStandardInput) {
  HostBundle host(plistWithIdentifier(identifier));
  const std::string input = validInput();
  const Result result = host.run(host.tool(), {"--publish"}, input);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  // Consumption is compared with the full size, so stopping at the end of the JSON value would not
  // be enough if bytes were left over.
  EXPECT_EQ(result.inputConsumed, static_cast<off_t>(input.size()));
  EXPECT_EQ(nlohmann::json::parse(testing_support::readFile(manifestPath(host.container()))),
            manifest({font(21), font(22, ".otf", 700)}));
}

TEST(FontContainerTest, RefusesOtherArgumentsWithoutReadingInput) {
  HostBundle host(plistWithIdentifier(identifier));
  // Near misses of the one accepted form: a repeat, an extra word on either side, other case, one
  // dash or none, a trailing space and an empty argument. The match must be exact.
  const std::vector<std::vector<std::string>> invocations = {
      {"--publish", "--publish"}, {"--publish", "extra"}, {"extra", "--publish"}, {"--Publish"},
      {"--PUBLISH"},              {"-publish"},           {"publish"},          {"--publish "},
      {""},                       {"--print"},
  };
  for (const auto& arguments : invocations) {
    const Result result = host.run(host.tool(), arguments, validInput());
    const std::string shown = ::testing::PrintToString(arguments);
    EXPECT_EQ(result.status, 1) << shown;
    EXPECT_EQ(result.output, "") << shown;
    EXPECT_EQ(result.inputConsumed, 0) << shown;
  }
  // One check after the loop covers all ten runs, because they share a host and nothing removes
  // what a run leaves.
  EXPECT_FALSE(fs::exists(snapshotDirectory(host.container())));
}

TEST(FontContainerTest, FailsOnABadInputWithNothingPrinted) {
  HostBundle host(plistWithIdentifier(identifier));
  // Three depths of failure: nothing to parse, text that is not JSON, and well-formed JSON that
  // lacks the other members.
  for (const std::string& input : {std::string(), std::string("not json"), std::string("{\"version\":1}")}) {
    const Result result = host.run(host.tool(), {"--publish"}, input);
    EXPECT_EQ(result.status, 1) << input;
    EXPECT_EQ(result.output, "") << input;
  }
  EXPECT_FALSE(fs::exists(manifestPath(host.container())));
}

TEST(FontContainerTest, NeedsAHostBundleWithAValidApplicationGroup) {
  const struct {
    const char* description;
    // No value means that the bundle has no Info.plist at all, as opposed to one with unusable
    // content.
    std::optional<std::string> infoPlist;
  } cases[] = {
      {"no Info.plist", std::nullopt},
      {"an Info.plist that is not a dictionary", std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>")},
      {"an Info.plist that is not a property list", std::string("ZarnokQuickLookAppGroup = " + identifier)},
      {"no key", plistWith("<key>CFBundleIdentifier</key><string>app.zarnok.host</string>")},
      {"a number under the key", plistWith("<key>ZarnokQuickLookAppGroup</key><integer>7</integer>")},
      {"nine prefix characters", plistWithIdentifier("ZRNK7Q4P2." + suffix)},
      {"eleven prefix characters", plistWithIdentifier("ZRNK7Q4P2LX." + suffix)},
      {"a lower-case prefix letter", plistWithIdentifier("zRNK7Q4P2L." + suffix)},
      {"no point", plistWithIdentifier("ZRNK7Q4P2L" + suffix)},
      {"another suffix", plistWithIdentifier("ZRNK7Q4P2L.app.other.preview")},
      {"an extra letter at the end", plistWithIdentifier(identifier + "x")},
      {"an upper-case suffix", plistWithIdentifier("ZRNK7Q4P2L.APP.ZARNOK.PREVIEW")},
  };
  for (const auto& c : cases) {
    // Each case gets its own bundle and home, so a directory made in one case cannot affect the
    // check at the end of another.
    HostBundle host(c.infoPlist);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--publish"}}) {
      const Result result = host.run(host.tool(), arguments, validInput());
      EXPECT_EQ(result.status, 1) << c.description << " " << ::testing::PrintToString(arguments);
      EXPECT_EQ(result.output, "") << c.description;
      // Nothing is consumed even with --publish, so the group has to be checked before standard
      // input is read.
      EXPECT_EQ(result.inputConsumed, 0) << c.description;
    }
    // Without XDG_DATA_HOME the data home lies under .local in the home directory; its absence
    // shows that no part of the container path was created.
    EXPECT_FALSE(fs::exists(host.home() / ".local")) << c.description;
  }
}

TEST(FontContainerTest, ASymbolicLinkElsewhereStillFindsTheBundle) {
  HostBundle host(plistWithIdentifier(identifier));
  const fs::path link = host.directory() / "bin" / "zarnok-fonts";
  fs::create_directories(link.parent_path());
  fs::create_symlink(host.tool(), link);

  // The link's own directory has no bundle around it, so the tool must resolve the link before it
  // searches for Info.plist. The path printed must equal that of a direct start.
  EXPECT_EQ(host.run(link, {}).output, host.container().string() + "\n");
  const Result published = host.run(link, {"--publish"}, validInput());
  EXPECT_EQ(published.status, 0);
  EXPECT_TRUE(fs::exists(manifestPath(host.container())));
}
