// `Zarnok fonts` end to end: the built host publishes through the built
// publisher into a container of the test's own (XDG_DATA_HOME), and the next
// `ZarnokQuickLook preview` uses what it published.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/preview_font_css.h"
#include "platform/sha256.h"
#include "tests/e2e/mhtml_parts.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;
namespace fs = std::filesystem;

namespace {

// The tests need the DejaVu fonts here as files to copy, and also installed, because some cases
// ask for the same families by name.
const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";

// A status of -1 means the program could not be started or did not exit by itself, so it equals
// none of the statuses the tests expect. The texts stay empty if it never started.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// A user with a home, notes and a font folder of their own.
class User {
 public:
  User() {
    writeFile(notes() / "Note.md", "# Fonts\n\nSome text and `code`.\n");
    fs::create_directories(home_ / "fonts");
  }

  fs::path path(std::string_view name) const { return home_ / name; }
  fs::path notes() const { return home_ / "notes"; }
  // This must agree with the XDG_DATA_HOME that run() sets, home_/data; otherwise the manifest
  // checks would look at a folder the programs never use.
  fs::path snapshot() const { return home_ / "data/group-containers" / ZARNOK_APP_GROUP / "QuickLookFonts"; }
  // A missing manifest reads as empty text, so a test comparing before and after has to make sure
  // first that the earlier text is not empty.
  std::string currentManifest() const {
    return fs::exists(snapshot() / "current.json") ? testing_support::readFile(snapshot() / "current.json")
                                                   : "";
  }

  Outcome fonts(const std::vector<std::string>& arguments) const {
    std::vector<std::string> words{testing_support::hostExecutable().string(), "fonts"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return run(words);
  }

  // Renders the note in a new process, so what it shows of the fonts can come only from what was
  // published on disk. A failed run is reported here without ending the test, which is why callers
  // check for an empty list before they take the page from parts[0].
  std::vector<mhtml_parts::Part> preview() const {
    const fs::path output = home_ / "reply.mhtml";
    // The local variable hides the member function of the same name even within its own
    // initializer, so the call has to go through this.
    const Outcome run = this->run({testing_support::extensionExecutable().string(), "preview",
                                   (notes() / "Note.md").string(), "--output", output.string()});
    EXPECT_EQ(run.status, 0) << run.err;
    return mhtml_parts::partsOf(testing_support::readFile(output));
  }

 private:
  // Runs one program to its end and collects what it wrote. The words are taken by value because
  // posix_spawn wants pointers to modifiable characters. Calls on the same user must not overlap:
  // each run reuses the same two output files.
  Outcome run(std::vector<std::string> words) const {
    // The child gets this list in place of the test's own environment, so the developer's home,
    // data folder and language cannot influence the result.
    std::vector<std::string> environment{"HOME=" + home_.path().string(),
                                         "XDG_DATA_HOME=" + (home_ / "data").string(), "PATH=/usr/bin:/bin",
                                         "LANG=en_US.UTF-8"};
    // A sanitizer build's programs keep the suppressions the tests run under.
    for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(name)) environment.push_back(std::string(name) + "=" + value);
    }
    // These arrays only point into the strings of words and environment. Both vectors must be
    // complete by now, since growing one could move its strings and leave the pointers dangling.
    // The null pointer at the end of each array tells posix_spawn where it stops.
    std::vector<char*> argv, envp;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    // Output goes to files instead of pipes, so a child that writes a lot cannot block on a parent
    // that is only waiting for it. O_TRUNC removes what the previous run left.
    const fs::path out = home_ / "stdout", err = home_ / "stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard input is empty from the start, so a program that reads it meets the end at once
    // instead of waiting on the terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    // posix_spawn returns the error number itself and does not search PATH, so argv[0] has to be a
    // usable path.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome result;
    if (spawned != 0) return result;
    int status = 0;
    // A signal can interrupt waitpid before the child has ended; asking again keeps the status
    // from being read too early.
    while (waitpid(pid, &status, 0) < 0) {
    }
    // WEXITSTATUS has a meaning only after a normal exit, so death by a signal becomes -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = testing_support::readFile(out);
    result.err = testing_support::readFile(err);
    return result;
  }

  // Every User has a home of its own, so nothing published by one can be seen by another. The
  // const methods still change the files in it.
  TemporaryDirectory home_;
};

// Keeps the parts whose content ID has the font prefix, in their order in the reply. An empty
// result means that the page carries no font file, as when it uses installed families by name.
std::vector<mhtml_parts::Part> fontsOf(const std::vector<mhtml_parts::Part>& parts) {
  std::vector<mhtml_parts::Part> fonts;
  for (const auto& part : parts) {
    if (part.contentId.starts_with(PreviewFontCSS::resourcePrefix)) fonts.push_back(part);
  }
  return fonts;
}

// The rule for a page with nothing published, covering all three groups in one string: a family or
// weight left over in any of them makes the search fail.
const std::string defaultBodyRule =
    "body {--markdown-global-font-family:var(--qv-font-family);--markdown-global-font-weight:400;"
    "--markdown-editor-font-family:var(--qv-font-family-marlune);--markdown-editor-font-weight:400;"
    "--markdown-code-font-family:var(--qv-font-family-code);--markdown-code-font-weight:400;}";

}  // namespace

TEST(FontsCommand, InstalledFamiliesReachTheNextPreview) {
  User user;
  // The family is typed in lower case, yet the message and the page carry the installed spelling,
  // "DejaVu Sans". The code family has no weight after a colon and so gets 400.
  const Outcome run = user.fonts({"--global", "dejavu sans:700", "--code", "DejaVu Sans Mono"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(
      run.out,
      "Published global: \"DejaVu Sans\" 700; editor: the default fonts; code: \"DejaVu Sans Mono\" 400.\n");

  const auto parts = user.preview();
  ASSERT_FALSE(parts.empty());
  const std::string& page = parts[0].body;
  // The chosen family stands between the emoji reset and the default family, so characters it
  // lacks can still fall back to the default.
  EXPECT_NE(page.find("--markdown-global-font-family:var(--qv-font-family-emoji-reset), \"DejaVu Sans\", "
                      "var(--qv-font-family);--markdown-global-font-weight:700;"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("--markdown-code-font-family:var(--qv-font-family-emoji-reset), \"DejaVu Sans Mono\", "
                      "var(--qv-font-family-code);--markdown-code-font-weight:400;"),
            std::string::npos);
  EXPECT_TRUE(fontsOf(parts).empty());
}

TEST(FontsCommand, AFontFileTravelsWithTheNextPreview) {
  User user;
  const fs::path copy = user.path("fonts/Sans-Bold.ttf");
  fs::copy_file(dejavu / "DejaVuSans-Bold.ttf", copy);
  const std::string bytes = testing_support::readFile(copy);
  // The hash is worked out here from the copied bytes. The family name, the content ID and the
  // @font-face rule are all expected to contain it, which keeps the chosen file apart from the
  // installed family of the same name.
  const std::string sha = sha256Hex(Bytes(bytes.begin(), bytes.end()));
  const std::string family = "ZarnokCustomFont-" + sha;

  // The file's family is DejaVu Sans, installed too: the chosen file wins.
  const Outcome run = user.fonts({"--file", copy.string(), "--global", "DejaVu Sans"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "Published global: \"DejaVu Sans\" 700 (custom font); editor: the default fonts; "
            "code: the default fonts; custom fonts: \"DejaVu Sans\" 700 from \"" +
                copy.string() + "\".\n");

  const auto parts = user.preview();
  const auto fonts = fontsOf(parts);
  ASSERT_EQ(fonts.size(), 1u);
  EXPECT_EQ(fonts[0].contentId, "workspace-font-" + sha + ".ttf");
  EXPECT_EQ(fonts[0].contentType, "font/ttf");
  EXPECT_EQ(fonts[0].body, bytes);
  const std::string& page = parts[0].body;
  EXPECT_NE(page.find("--markdown-global-font-family:var(--qv-font-family-emoji-reset), \"" + family +
                      "\", var(--qv-font-family);--markdown-global-font-weight:700;"),
            std::string::npos)
      << page;
  // The cid: address must equal the content ID of the font part checked above, because that is how
  // the page finds the font inside the reply.
  EXPECT_NE(page.find("@font-face{font-family:\"" + family +
                      "\";font-weight:700;src:url(\"cid:workspace-font-" + sha + ".ttf\");}"),
            std::string::npos);
}

TEST(FontsCommand, ShowTellsWhatIsPublishedAndClearEmptiesIt) {
  User user;
  const std::string nothing = "No fonts are published: previews use their default fonts.\n";
  // Showing an empty state is a success with status 0, not an error.
  Outcome show = user.fonts({"--show"});
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.out, nothing);

  fs::copy_file(dejavu / "DejaVuSansMono.ttf", user.path("fonts/Mono.ttf"));
  // The request says 500, but this file has a single weight, 400. The file's weight is what gets
  // published, as the next --show confirms.
  ASSERT_EQ(user.fonts({"--file", user.path("fonts/Mono.ttf").string(), "--code", "DejaVu Sans Mono:500",
                        "--editor", "DejaVu Serif"})
                .status,
            0);
  show = user.fonts({"--show"});
  EXPECT_EQ(show.status, 0) << show.err;
  // Unlike the sentence printed on publishing, this one gives no path for the custom font.
  EXPECT_EQ(show.out,
            "Published now: global: the default fonts; editor: \"DejaVu Serif\" 400; "
            "code: \"DejaVu Sans Mono\" 400 (custom font); custom fonts: \"DejaVu Sans Mono\" 400.\n");

  const Outcome clear = user.fonts({"--clear"});
  EXPECT_EQ(clear.status, 0) << clear.err;
  EXPECT_EQ(clear.out, "Published no fonts: previews use their default fonts.\n");
  EXPECT_EQ(user.fonts({"--show"}).out, nothing);
  const auto parts = user.preview();
  ASSERT_FALSE(parts.empty());
  EXPECT_NE(parts[0].body.find(defaultBodyRule), std::string::npos);
  EXPECT_TRUE(fontsOf(parts).empty());
}

TEST(FontsCommand, ABrokenSnapshotCannotBeShown) {
  User user;
  ASSERT_EQ(user.fonts({"--global", "DejaVu Sans"}).status, 0);
  // Valid JSON that lacks the font groups takes the place of a good manifest. It must be reported
  // as unreadable with status 1, not as the empty state, which has status 0.
  writeFile(user.snapshot() / "current.json", "{\"version\": 2}");
  const Outcome show = user.fonts({"--show"});
  EXPECT_EQ(show.status, 1);
  EXPECT_EQ(show.out, "");
  EXPECT_EQ(show.err, "The published fonts cannot be read now, so previews use their default fonts.\n");
}

TEST(FontsCommand, BadInputIsOneSentenceAndPublishesNothing) {
  User user;
  // Something is published first, so that each refusal below can be shown to leave an existing
  // manifest byte for byte as it was.
  ASSERT_EQ(user.fonts({"--global", "DejaVu Sans"}).status, 0);
  const std::string published = user.currentManifest();
  ASSERT_FALSE(published.empty());

  writeFile(user.path("fonts/note.ttf"), "# A note\n\nNot a font at all.\n");
  // A real font, so the case that uses it can fail only because no group names its family.
  fs::copy_file(dejavu / "DejaVuSans.ttf", user.path("fonts/Sans.ttf"));
  const std::string folder = user.path("fonts").string();
  struct Case {
    std::vector<std::string> arguments;
    std::string sentence;
  };
  // The weight is what follows the last colon: "bold" is no number, and 1001 is just past the
  // upper limit. A line break in a family name is shown as \x0a, which keeps the message on one
  // line.
  const Case cases[] = {
      {{"--file", folder + "/missing.ttf", "--global", "X"},
       "The font file \"" + folder + "/missing.ttf\" does not exist."},
      {{"--file", folder, "--global", "X"}, "The font file \"" + folder + "\" is a folder, not a font file."},
      {{"--file", folder + "/note.ttf", "--global", "X"},
       "The font file \"" + folder +
           "/note.ttf\" is not a font: a .ttf file begins with 00 01 00 00 or \"true\"."},
      {{"--global", "No Such Family"}, "No installed font family is called \"No Such Family\"."},
      {{"--global", "DejaVu Sans:bold"},
       "The weight in \"DejaVu Sans:bold\" is not a number: give a whole number from 1 to 1000 after the "
       "last "
       "colon."},
      {{"--code", "DejaVu Sans Mono:1001"}, "The weight in \"DejaVu Sans Mono:1001\" is outside 1 to 1000."},
      {{"--editor", "Line\nbreak"}, "The family name \"Line\\x0abreak\" holds a control character."},
      {{"--file", folder + "/Sans.ttf", "--global", "DejaVu Serif"},
       "The font file \"" + folder + "/Sans.ttf\" is not used: name its family \"DejaVu Sans\" for a group."},
  };
  for (const Case& c : cases) {
    const Outcome run = user.fonts(c.arguments);
    EXPECT_EQ(run.status, 1) << c.sentence;
    EXPECT_EQ(run.out, "") << c.sentence;
    EXPECT_EQ(run.err, c.sentence + "\n");
    EXPECT_EQ(user.currentManifest(), published) << c.sentence;
  }
}

TEST(FontsCommand, ArgumentsThatFormNoCommandGiveTheUsage) {
  User user;
  // Each list is wrong in form: nothing to do, an option without its value, an unknown option,
  // --clear or --show combined with something else, or a bare word. These give status 2, while a
  // well-formed request that is refused gives 1.
  const std::vector<std::string> cases[] = {
      {},
      {"--global"},
      {"--bold", "X"},
      {"--clear", "--global", "DejaVu Sans"},
      {"--show", "--clear"},
      {"--show", "--file", "x.ttf"},
      {"DejaVu Sans"},
  };
  for (const auto& arguments : cases) {
    const Outcome run = user.fonts(arguments);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(arguments);
    EXPECT_TRUE(run.err.starts_with("usage: Zarnok fonts ")) << run.err;
    EXPECT_EQ(run.out, "");
  }
  // Wrong usage ends before anything is written, so even the snapshot folder does not exist.
  EXPECT_FALSE(fs::exists(user.snapshot()));
}

// fontconfig's generic families name no installed font, yet they are what the
// font chooser offers first ("Sans", "Serif", "Monospace"): each is published
// as the CSS generic family of the same meaning, which stands bare in the page.
TEST(FontsCommand, GenericFamiliesArePublishedAsCssGenericFamilies) {
  struct Case {
    const char* given;
    const char* published;
  };
  // Case does not matter, and short names map to the full CSS ones: "Sans" becomes sans-serif and
  // "Mono" becomes monospace.
  const Case cases[] = {{"Serif", "serif"},
                        {"sans-serif", "sans-serif"},
                        {"Sans", "sans-serif"},
                        {"monospace", "monospace"},
                        {"Mono", "monospace"}};
  for (const auto& c : cases) {
    // A new user for each row, so a page cannot pass on what an earlier row published.
    User user;
    const Outcome run = user.fonts({"--global", c.given});
    ASSERT_EQ(run.status, 0) << c.given << ": " << run.err;
    EXPECT_EQ(run.out, std::string("Published global: \"") + c.published +
                           "\" 400; editor: the default fonts; code: the default fonts.\n")
        << c.given;
    const auto parts = user.preview();
    ASSERT_FALSE(parts.empty());
    // The generic name is expected without quotes here, though the message quotes it: in CSS,
    // "serif" in quotes would name a font family called serif instead of the generic one.
    EXPECT_NE(
        parts[0].body.find(std::string("--markdown-global-font-family:var(--qv-font-family-emoji-reset), ") +
                           c.published + ", var(--qv-font-family);"),
        std::string::npos)
        << c.given;
  }
}
