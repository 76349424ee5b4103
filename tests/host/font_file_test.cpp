// A chosen font file: its family and weight read from the font, and every way
// a file can fail to be one, told before the publisher runs.
#include "host/fonts/font_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>
#include <string>

#include "host/fonts/font_choice.h"
#include "host/fonts/font_file_info.h"
#include "platform/sha256.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;
using testing_support::writeFile;
namespace fs = std::filesystem;

namespace {

// Real fonts are read from here, so the tests need the DejaVu fonts installed at this path.
const fs::path dejavu = "/usr/share/fonts/truetype/dejavu";

// Built from the iterators and not from a C string, so the NUL bytes of a font are kept.
Bytes bytesOf(const fs::path& path) {
  const std::string text = testing_support::readFile(path);
  return Bytes(text.begin(), text.end());
}

// Loads the font and drops it, keeping the sentence of a refusal. nullopt means the file was
// accepted, which no case in the table of refusals expects.
std::optional<std::string> refusal(const fs::path& path) {
  try {
    loadFontFile(path);
    return std::nullopt;
  } catch (const FontChoiceError& error) {
    return error.what();
  }
}

}  // namespace

TEST(FontFileInfo, ReadsFamilyAndWeightFromTheFont) {
  struct Case {
    const char* file;
    const char* family;
    std::int64_t weight;
  };
  // The family comes without its style: both DejaVu Sans files give the same name and differ in
  // weight alone.
  const Case cases[] = {
      {"DejaVuSans-Bold.ttf", "DejaVu Sans", 700},
      {"DejaVuSans.ttf", "DejaVu Sans", 400},
      {"DejaVuSansMono.ttf", "DejaVu Sans Mono", 400},
      {"DejaVuSerif-Bold.ttf", "DejaVu Serif", 700},
  };
  for (const Case& c : cases) {
    const auto info = readFontFileInfo(bytesOf(dejavu / c.file));
    // These two checks have to stop the test, because the lines after them dereference info and
    // take the front of its list.
    ASSERT_TRUE(info) << c.file;
    ASSERT_FALSE(info->families.empty()) << c.file;
    EXPECT_EQ(info->families.front(), c.family) << c.file;
    EXPECT_EQ(info->weight, c.weight) << c.file;
  }
}

// Failure is an empty optional here and not an exception, unlike loadFontFile, which throws a
// FontChoiceError with a sentence for the user.
TEST(FontFileInfo, BytesThatAreNoFontGiveNothing) {
  // Begins with "true", one of the two tags accepted for a .ttf file, so a look at the tag alone
  // would let it through.
  const std::string text = "true, but only text after the tag";
  EXPECT_FALSE(readFontFileInfo(Bytes(text.begin(), text.end())));
  EXPECT_FALSE(readFontFileInfo(Bytes()));
  Bytes cut = bytesOf(dejavu / "DejaVuSans.ttf");
  cut.resize(12);  // the sfnt header without its table directory
  EXPECT_FALSE(readFontFileInfo(cut));
}

TEST(FontFile, LoadsACopyOfAnInstalledFont) {
  TemporaryDirectory folder;
  // The capitals check two things at once: the extension is recognised in either case and stored
  // in lower case, while source keeps the path as it was given.
  const fs::path copy = folder / "Copy-Bold.TTF";
  fs::copy_file(dejavu / "DejaVuSans-Bold.ttf", copy);
  const FontFile font = loadFontFile(copy);
  const Bytes bytes = bytesOf(copy);
  EXPECT_EQ(font.source, copy);
  EXPECT_EQ(font.extension, ".ttf") << "stored in lower case, as the publisher names files";
  // The font holds its bytes through a pointer, so the contents are compared and not the
  // addresses.
  EXPECT_EQ(*font.bytes, bytes);
  EXPECT_EQ(font.sha256, sha256Hex(bytes));
  EXPECT_EQ(font.info.families.front(), "DejaVu Sans");
  EXPECT_EQ(font.info.weight, 700);
}

TEST(FontFile, RefusesWhatIsNotAUsableFontFile) {
  TemporaryDirectory folder;
  // The literal starts with a NUL, so without the explicit length the string would be empty.
  const std::string trueType = std::string("\0\1\0\0", 4);
  struct Case {
    const char* name;
    // A function and not a finished path, so the loop creates the file just before it is loaded.
    // The lambdas hold folder by reference, which works because it outlives the table.
    std::function<fs::path()> make;
    std::string sentenceAfterPath;
  };
  const Case cases[] = {
      {"missing", [&] { return folder / "missing.ttf"; }, " does not exist."},
      {"below a file",
       [&] {
         writeFile(folder / "plain", "x");
         // Going through a plain file fails in the system as "not a directory" and not as "no such
         // file"; both have to reach the user as a file that does not exist.
         return folder / "plain" / "font.ttf";
       },
       " does not exist."},
      {"folder",
       [&] {
         fs::create_directory(folder / "fonts.ttf");
         return folder / "fonts.ttf";
       },
       " is a folder, not a font file."},
      {"fifo",
       [&] {
         ::mkfifo((folder / "pipe.ttf").c_str(), 0600);
         // Opening a pipe for reading normally blocks until something opens it for writing, so the
         // kind of file has to be known before such an open; otherwise this case would hang.
         return folder / "pipe.ttf";
       },
       " is not a regular file."},
      {"text named .ttf",
       [&] {
         writeFile(folder / "text.ttf", "This is a note, not a font.\n");
         return folder / "text.ttf";
       },
       " is not a font: a .ttf file begins with 00 01 00 00 or \"true\"."},
      {"text named .otf",
       [&] {
         writeFile(folder / "text.otf", "This is a note, not a font.\n");
         return folder / "text.otf";
       },
       " is not a font: an .otf file begins with \"OTTO\"."},
      {"three bytes",
       [&] {
         // One byte less than a whole tag: a file too short to have one gets the same sentence as
         // a file with a wrong one.
         writeFile(folder / "short.ttf", trueType.substr(0, 3));
         return folder / "short.ttf";
       },
       " is not a font: a .ttf file begins with 00 01 00 00 or \"true\"."},
      {"OpenType named .ttf",
       [&] {
         writeFile(folder / "cff.ttf", "OTTO and the rest");
         return folder / "cff.ttf";
       },
       " holds an OpenType font: name it .otf to use it."},
      {"TrueType named .otf",
       [&] {
         // A complete font that would load under its right name, so the refusal rests on the name
         // and the contents disagreeing. The .woff2 copy below is likewise a good font with an
         // extension that is not taken.
         fs::copy_file(dejavu / "DejaVuSans.ttf", folder / "Sans.otf");
         return folder / "Sans.otf";
       },
       " holds a TrueType font: name it .ttf to use it."},
      {"a collection",
       [&] {
         writeFile(folder / "both.ttf", "ttcf and two fonts");
         return folder / "both.ttf";
       },
       " is a font collection: previews take one font a file."},
      {"another extension",
       [&] {
         fs::copy_file(dejavu / "DejaVuSans.ttf", folder / "Sans.woff2");
         return folder / "Sans.woff2";
       },
       " is not named .ttf or .otf."},
      {"the right tag and nothing of a font",
       [&] {
         // Passes the check of the tag and fails when the tables are read, hence the more general
         // sentence.
         writeFile(folder / "tag.ttf", trueType + "no tables at all");
         return folder / "tag.ttf";
       },
       " cannot be read as a font."},
      {"one byte over 64 MiB",
       [&] {
         // Sparse: the size is refused before a byte is read.
         writeFile(folder / "huge.ttf", trueType);
         // 64 MiB is 67108864 bytes, so this is the smallest size that has to be refused.
         fs::resize_file(folder / "huge.ttf", 67108865);
         return folder / "huge.ttf";
       },
       " is larger than 64 MiB, the most one font file may have."},
  };
  for (const Case& c : cases) {
    // make() has to run first, as it creates the file; its path then serves both the load and the
    // expected sentence.
    const fs::path path = c.make();
    EXPECT_EQ(refusal(path), "The font file \"" + path.string() + "\"" + c.sentenceAfterPath) << c.name;
  }
}
