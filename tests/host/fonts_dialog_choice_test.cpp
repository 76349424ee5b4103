/*
 * Checks the two conversions around the fonts dialog: from picked families and added files to the
 * choice to publish, and from a published manifest back to the choice the dialog starts with. The
 * first reads each font file and puts its family at the front of the text group unless some group
 * already names it, and it throws for a file that is no font. The second keeps installed families
 * only and returns no files.
 */
#include "host/fonts/fonts_dialog_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/test_support.h"

namespace {

const std::filesystem::path dejavu = "/usr/share/fonts/truetype/dejavu";

}  // namespace

TEST(FontsDialogChoice, EveryFontFileAddedIsUsedByItsOwnFamily) {
  testing_support::TemporaryDirectory folder;
  const auto bold = folder / "Bold.ttf";
  const auto condensed = folder / "Condensed.ttf";
  const auto math = folder / "Math.ttf";
  // The copies have names unlike their families, so the expected families can come only from the
  // font data.
  std::filesystem::copy_file(dejavu / "DejaVuSans-Bold.ttf", bold);
  std::filesystem::copy_file(dejavu / "DejaVuSansCondensed.ttf", condensed);
  std::filesystem::copy_file(dejavu / "DejaVuMathTeXGyre.ttf", math);
  struct Case {
    const char* what;
    FontChoice picked;
    std::vector<std::filesystem::path> files;
    std::vector<FontRequest> global;  // expected
  };
  // In the last row bold and condensed both give "DejaVu Sans", and bold is listed twice. The
  // family appears once, with the weight 700 of the first file, followed by the math font.
  const Case cases[] = {
      {"a file alone leads the text", {}, {bold}, {{"DejaVu Sans", 700}}},
      {"before the family picked for the text",
       {{{"Noto Serif", 400}}, {}, {}, {}},
       {bold},
       {{"DejaVu Sans", 700}, {"Noto Serif", 400}}},
      {"not again when a group names it already (names compare as fontconfig's)",
       {{}, {}, {{"dejavu  sans", 400}}, {}},
       {bold},
       {}},
      {"each family once, in the order of the files (a condensed face is of the wider family too)",
       {},
       {bold, math, condensed, bold},
       {{"DejaVu Sans", 700}, {"DejaVu Math TeX Gyre", 400}}},
  };
  for (const auto& c : cases) {
    const FontChoice choice = fontsDialogChoice(c.picked, c.files);
    EXPECT_EQ(choice.global, c.global) << c.what;
    EXPECT_EQ(choice.editor, c.picked.editor) << c.what;
    EXPECT_EQ(choice.code, c.picked.code) << c.what;
    EXPECT_EQ(choice.files, c.files) << c.what;
  }
}

TEST(FontsDialogChoice, AFileThatIsNotAFontIsRefusedByName) {
  testing_support::TemporaryDirectory folder;
  testing_support::writeFile(folder / "notes.ttf", "not a font at all");
  try {
    // The call must throw; if it returns, FAIL reports the missing refusal.
    fontsDialogChoice({}, {folder / "notes.ttf"});
    FAIL() << "a text file was taken for a font";
  } catch (const FontChoiceError& refusal) {
    EXPECT_NE(std::string(refusal.what()).find("notes.ttf"), std::string::npos) << refusal.what();
  }
}

TEST(FontsDialogChoice, StartsFromTheInstalledFamiliesPublishedNow) {
  const std::string custom = "ZarnokCustomFont-" + std::string(64, 'a');
  const PreviewFontManifest published{
      PreviewFontManifest::currentVersion,
      PreviewFontGroups{
          {{custom, 700}, {"DejaVu Serif", 700}, {"DejaVu Sans", 400}}, {}, {{"DejaVu Sans Mono", 400}}},
      {CachedPreviewFont{custom, 700, std::string(64, 'a') + ".ttf", std::string(64, 'a'), 1000}}};
  // The text group starts with the custom font, which is skipped. Of the two installed families
  // after it only the first, "DejaVu Serif" at 700, is kept.
  const FontChoice start = fontsDialogStart(published);
  EXPECT_EQ(start.global, (std::vector<FontRequest>{{"DejaVu Serif", 700}}));
  EXPECT_TRUE(start.editor.empty());
  EXPECT_EQ(start.code, (std::vector<FontRequest>{{"DejaVu Sans Mono", 400}}));
  EXPECT_TRUE(start.files.empty());
}
