// Running the publisher: the input reaches its standard input whole, with
// "--publish" alone; its exit status alone decides; a tool that goes away early,
// dies or cannot be started is a sentence, never a signal to the caller.
#include "host/fonts/font_publisher_run.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/sha256.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;
namespace fs = std::filesystem;

namespace {

// Knows no family, so a choice passes only if a font file supplies the name it asks for. The
// catalogue is a function-local static, which keeps the returned reference valid for the rest of
// the program.
const FontCatalog& noFamilies() {
  struct None final : FontCatalog {
    std::optional<std::string> installedFamily(std::string_view) const override { return std::nullopt; }
  };
  static const None none;
  return none;
}

// An input with one custom font of `size` bytes, family "Foo" at 700.
FontPublicationInput inputWithFont(std::size_t size) {
  // The text begins with "true", a signature accepted for a .ttf file, and is padded to the size
  // asked for: 300000 gives 4 + 299996 bytes. The size must be at least 4, since the unsigned
  // subtraction would wrap below that.
  std::string text = "true" + std::string(size - 4, 'f');
  auto bytes = std::make_shared<const Bytes>(text.begin(), text.end());
  FontFile file{"/chosen/Foo-Bold.ttf", ".ttf", sha256Hex(*bytes), bytes, FontFileInfo{{"Foo"}, 700}};
  return composeFontPublicationInput(FontChoice{{{"Foo", std::nullopt}}, {}, {}, {}}, {file}, noFamilies());
}

// Writes an executable shell script that stands in for the publisher. A body can use $0 to leave
// its records beside itself: the script "tool" writes "tool.arguments", which the test then reads
// from the same folder.
fs::path script(const TemporaryDirectory& folder, const std::string& name, const std::string& body) {
  const fs::path path = folder / name;
  writeFile(path, "#!/bin/sh\n" + body);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

}  // namespace

TEST(FontPublisherRun, HandsTheWholeInputToPublish) {
  TemporaryDirectory folder;
  // The shell's printf repeats its format for each argument, so the bar after "--publish" shows
  // where the argument ends; a second argument would add its own text and bar.
  const fs::path tool =
      script(folder, "tool", "printf '%s|' \"$@\" > \"$0.arguments\"\ncat > \"$0.input\"\n");
  const auto input = inputWithFont(300000);  // more than a pipe holds

  const FontPublisherResult result = runFontPublisher(input, tool);
  EXPECT_TRUE(result.published);
  EXPECT_EQ(
      result.message,
      "Published global: \"Foo\" 700 (custom font); editor: the default fonts; code: the default fonts; "
      "custom fonts: \"Foo\" 700 from \"/chosen/Foo-Bold.ttf\".");
  EXPECT_EQ(testing_support::readFile(folder / "tool.arguments"), "--publish|");
  // The expected bytes come from the input's own write, joined piece by piece, so a piece lost,
  // repeated or out of order on the way to the tool makes the comparison fail.
  std::string expected;
  input.write([&](std::string_view piece) {
    expected += piece;
    return true;
  });
  EXPECT_EQ(testing_support::readFile(folder / "tool.input"), expected);
}

TEST(FontPublisherRun, ClearingSaysSo) {
  TemporaryDirectory folder;
  const FontPublisherResult result =
      runFontPublisher(FontPublicationInput(), script(folder, "tool", "cat >/dev/null\n"));
  EXPECT_TRUE(result.published);
  EXPECT_EQ(result.message, "Published no fonts: previews use their default fonts.");
}

TEST(FontPublisherRun, AnythingButExitStatusZeroIsNotPublished) {
  TemporaryDirectory folder;
  struct Case {
    const char* name;
    fs::path tool;
    std::string message;
  };
  // The scripts differ in when they stop reading: after everything, before anything, or after 1000
  // bytes, when the shell kills itself through $$. The last path has no file, so starting it
  // fails.
  const Case cases[] = {
      {"refuses after reading", script(folder, "refuses", "cat >/dev/null\nexit 1\n"),
       "The font publisher did not publish the fonts (exit status 1)."},
      // It never reads: writing meets a closed pipe, which must not end this process.
      {"leaves at once", script(folder, "leaves", "exit 3\n"),
       "The font publisher did not publish the fonts (exit status 3)."},
      {"killed", script(folder, "killed", "head -c 1000 >/dev/null\nkill -KILL $$\n"),
       "The font publisher was stopped by signal 9 (Killed)."},
      {"missing", folder / "missing",
       "The font publisher \"" + (folder / "missing").string() +
           "\" cannot be started (No such file or directory)."},
  };
  for (const Case& c : cases) {
    // 1 << 20 bytes is far more than a pipe holds by default, so the writer still has data left
    // when a tool stops reading early.
    const FontPublisherResult result = runFontPublisher(inputWithFont(1 << 20), c.tool);
    EXPECT_FALSE(result.published) << c.name;
    EXPECT_EQ(result.message, c.message) << c.name;
  }
}

TEST(FontPublisherRun, ARefusedChoiceNeverStartsTheTool) {
  TemporaryDirectory folder;
  // The marker is made before any input is read, so even a run that was cut short would leave
  // "tool.ran" behind.
  const fs::path tool = script(folder, "tool", "touch \"$0.ran\"\ncat >/dev/null\n");
  const FontPublisherResult result =
      publishFontChoice(FontChoice{{{"Nope", std::nullopt}}, {}, {}, {}}, noFamilies(), tool);
  EXPECT_FALSE(result.published);
  EXPECT_EQ(result.message, "No installed font family is called \"Nope\".");
  EXPECT_FALSE(fs::exists(folder / "tool.ran"));
}

TEST(FontPublisherRun, TheContainerIsTheLineTheToolPrints) {
  TemporaryDirectory folder;
  struct Case {
    const char* body;
    std::optional<fs::path> container;
  };
  // A path is accepted only from a tool that exits with 0 and prints exactly one non-empty line
  // ended by a newline. Spaces and tabs belong to the path: the shell's printf turns \t into a
  // real tab, which must come back unchanged.
  const Case cases[] = {
      {"printf '/home/someone/group\\n'\n", fs::path("/home/someone/group")},
      {"printf '/with space/and\\ttab\\n'\n", fs::path("/with space/and\ttab")},
      {"exit 1\n", std::nullopt},
      {"printf '/path\\n'\nexit 1\n", std::nullopt},
      {"printf '/no/newline'\n", std::nullopt},
      {"printf '\\n'\n", std::nullopt},
      {"printf '/two\\n/lines\\n'\n", std::nullopt},
  };
  int index = 0;
  for (const Case& c : cases) {
    const fs::path tool = script(folder, "tool" + std::to_string(index++), c.body);
    EXPECT_EQ(fontContainer(tool), c.container) << c.body;
  }
  EXPECT_EQ(fontContainer(folder / "missing"), std::nullopt);
}
