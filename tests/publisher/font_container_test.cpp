// The publisher tool as the host application runs it: a real process in a real
// bundle tree, with its own home directory.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>

#include "core/preview_fonts.h"
#include "platform/unique_fd.h"
#include "tests/publisher/publication_fixture.h"
#include "tests/support/test_support.h"

using namespace publication_fixture;
namespace fs = std::filesystem;

extern char** environ;

namespace {

const std::string identifier = ZARNOK_APP_GROUP;
const std::string suffix(PreviewFonts::appGroupSuffix);

std::string plistWith(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>" + entries + "</dict></plist>\n";
}

std::string plistWithIdentifier(const std::string& value) {
  return plistWith("<key>CFBundleIdentifier</key><string>app.zarnok.host</string>"
                   "<key>ZarnokQuickLookAppGroup</key><string>" + value + "</string>");
}

struct Result {
  int status = -1;
  std::string output;
  off_t inputConsumed = 0;  // how far the tool read its standard input
};

// A host bundle with a copy of the built tool and the given Info.plist (none when
// empty), and a home directory for the tool to find its container in.
class HostBundle {
 public:
  explicit HostBundle(const std::optional<std::string>& infoPlist) {
    fs::create_directories(tool().parent_path());
    fs::copy_file(testing_support::publisherExecutable(), tool());
    if (infoPlist) testing_support::writeFile(bundle() / "Contents" / "Info.plist", *infoPlist);
    fs::create_directories(home());
  }

  fs::path bundle() const { return directory_ / "Host.app"; }
  fs::path tool() const { return bundle() / "Contents" / "MacOS" / "ZarnokQuickLookFonts"; }
  fs::path home() const { return directory_ / "home"; }
  fs::path container() const { return home() / ".local" / "share" / "group-containers" / identifier; }
  const testing_support::TemporaryDirectory& directory() const { return directory_; }

  // Runs `program` with `arguments`, the text `input` on standard input, and
  // HOME (and XDG_DATA_HOME, when given) pointing into this tree.
  Result run(const fs::path& program, const std::vector<std::string>& arguments, const std::string& input = "",
             const std::optional<fs::path>& dataHome = std::nullopt) const {
    const fs::path inputPath = directory_ / "stdin";
    testing_support::writeFile(inputPath, input);
    UniqueFd in(::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC));
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd outRead(ends[0]), outWrite(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);

    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_DATA_HOME=")) env.emplace_back(entry);
    }
    env.push_back("HOME=" + home().string());
    if (dataHome) env.push_back("XDG_DATA_HOME=" + dataHome->string());
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    outWrite.reset();

    Result result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(outRead.get(), buffer, sizeof buffer)) > 0;) result.output.append(buffer, got);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.inputConsumed = ::lseek(in.get(), 0, SEEK_CUR);
    return result;
  }

 private:
  testing_support::TemporaryDirectory directory_;
};

std::string validInput() { return input({font(21), font(22, ".otf", 700)}).dump(); }

}  // namespace

TEST(FontContainerTest, PrintsTheContainerPathOnOneLine) {
  HostBundle host(plistWithIdentifier(identifier));
  const Result result = host.run(host.tool(), {}, "ignored");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, host.container().string() + "\n");
  EXPECT_TRUE(fs::is_directory(host.container()));
  EXPECT_EQ(result.inputConsumed, 0);
}

TEST(FontContainerTest, FollowsXdgDataHome) {
  HostBundle host(plistWithIdentifier(identifier));
  const fs::path dataHome = host.directory() / "data";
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
  EXPECT_EQ(result.inputConsumed, static_cast<off_t>(input.size()));
  EXPECT_EQ(nlohmann::json::parse(testing_support::readFile(manifestPath(host.container()))),
            manifest({font(21), font(22, ".otf", 700)}));
}

TEST(FontContainerTest, RefusesOtherArgumentsWithoutReadingInput) {
  HostBundle host(plistWithIdentifier(identifier));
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
  EXPECT_FALSE(fs::exists(snapshotDirectory(host.container())));
}

TEST(FontContainerTest, FailsOnABadInputWithNothingPrinted) {
  HostBundle host(plistWithIdentifier(identifier));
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
    HostBundle host(c.infoPlist);
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"--publish"}}) {
      const Result result = host.run(host.tool(), arguments, validInput());
      EXPECT_EQ(result.status, 1) << c.description << " " << ::testing::PrintToString(arguments);
      EXPECT_EQ(result.output, "") << c.description;
      EXPECT_EQ(result.inputConsumed, 0) << c.description;
    }
    EXPECT_FALSE(fs::exists(host.home() / ".local")) << c.description;
  }
}

TEST(FontContainerTest, ASymbolicLinkElsewhereStillFindsTheBundle) {
  HostBundle host(plistWithIdentifier(identifier));
  const fs::path link = host.directory() / "bin" / "zarnok-fonts";
  fs::create_directories(link.parent_path());
  fs::create_symlink(host.tool(), link);

  EXPECT_EQ(host.run(link, {}).output, host.container().string() + "\n");
  const Result published = host.run(link, {"--publish"}, validInput());
  EXPECT_EQ(published.status, 0);
  EXPECT_TRUE(fs::exists(manifestPath(host.container())));
}
