// A font choice becomes the publisher's input: families resolved, custom fonts
// named and referenced at their own weights, every limit of the publisher told
// as a sentence, and the written input accepted by the publisher's own checks.
#include "host/fonts/font_publication_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/preview_fonts.h"
#include "platform/sha256.h"
#include "publisher/font_publication.h"

namespace {

// Installed families by their own spelling; or, with `everything`, any name.
class FakeCatalog final : public FontCatalog {
 public:
  // The families are kept in the spelling that lookups give back. With everything set the list is
  // not consulted, which lets a test use names no system would have installed.
  explicit FakeCatalog(std::vector<std::string> families, bool everything = false)
      : families_(std::move(families)), everything_(everything) {}
  // Answers with the installed spelling and not the one asked for: "dejavu sans" gives "DejaVu
  // Sans". nullopt means that no such family is installed.
  std::optional<std::string> installedFamily(std::string_view family) const override {
    if (everything_) return std::string(family);
    for (const auto& installed : families_) {
      if (sameFamilyName(installed, family)) return installed;
    }
    return std::nullopt;
  }

 private:
  std::vector<std::string> families_;
  bool everything_;
};

// Bar is installed here and also the family of a chosen file in one test, which shows which of the
// two wins.
const FakeCatalog catalog({"DejaVu Sans", "DejaVu Sans Mono", "Bar"});

// Makes a file whose bytes are short text: family Foo at 400 gives "trueFoo400". A different body
// gives files of one family and weight different bytes, hence different digests, and the digest
// decides whether two files are the same. The text is no real font, which is enough because the
// family and weight are passed in and not read from it.
FontFile font(std::vector<std::string> families, std::int64_t weight, std::string_view body = "") {
  std::string text = "true" + families.front() + std::to_string(weight) + std::string(body);
  auto bytes = std::make_shared<const Bytes>(text.begin(), text.end());
  // Initialisers in braces run from left to right, so families.front() is read for the path before
  // the last one moves families away. Arguments in parentheses would give no such order.
  return FontFile{"/chosen/" + families.front() + "-" + std::to_string(weight) + ".ttf", ".ttf",
                  sha256Hex(*bytes), bytes, FontFileInfo{std::move(families), weight}};
}

// A file of `size` bytes under a digest of its own: the limits count sizes and
// distinct digests, so big files may share one buffer.
FontFile sized(const std::shared_ptr<const Bytes>& bytes, int index) {
  FontFile file = font({"Big"}, 400);
  file.bytes = bytes;
  // This digest does not belong to the bytes, so such a file suits the composing step but not
  // prepare(), which checks digests. The index is split into two bytes, low one first: 1 gives 01
  // 00 and 2 gives 02 00, so the two differ.
  file.sha256 = sha256Hex(Bytes{static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(index >> 8)});
  return file;
}

// The published name is built on the digest, so files that have the same family inside stay apart.
std::string customFamily(const FontFile& file) { return "ZarnokCustomFont-" + file.sha256; }

std::optional<std::string> refusal(const FontChoice& choice, const std::vector<FontFile>& files,
                                   const FontCatalog& fonts = catalog) {
  try {
    composeFontPublicationInput(choice, files, fonts);
    return std::nullopt;
  } catch (const FontChoiceError& error) {
    return error.what();
  }
}

std::vector<FontRequest> times(std::size_t count, const FontRequest& request) {
  return std::vector<FontRequest>(count, request);
}

// Joins the pieces passed to the sink and holds each to 65536 bytes. Returning true asks for the
// next piece, and write() has to report true once it has finished.
std::string written(const FontPublicationInput& input) {
  std::string text;
  EXPECT_TRUE(input.write([&](std::string_view piece) {
    EXPECT_LE(piece.size(), 65536u);
    text += piece;
    return true;
  }));
  return text;
}

}  // namespace

TEST(FontPublicationInput, InstalledFamiliesKeepTheirOrderAndTakeTheSystemsSpelling) {
  // The three groups stand in the order global, editor, code. Case and spaces do not matter in a
  // lookup, so "DejaVuSansMono" finds "DejaVu Sans Mono", and an installed family asked for
  // without a weight gets 400.
  const FontChoice choice{{{"dejavu sans", 700}, {"DejaVuSansMono", std::nullopt}}, {}, {{"Bar", 300}}, {}};
  const auto input = composeFontPublicationInput(choice, {}, catalog);
  const PreviewFontGroups expected{{{"DejaVu Sans", 700}, {"DejaVu Sans Mono", 400}}, {}, {{"Bar", 300}}};
  EXPECT_EQ(input.manifest(), (PreviewFontManifest{1, expected, {}}));
  EXPECT_TRUE(input.customFonts().empty());
}

TEST(FontPublicationInput, AFamilyOfChosenFilesNamesEachFileAtItsOwnWeight) {
  const FontFile regular = font({"Foo"}, 400), bold = font({"Foo"}, 700), light = font({"Foo"}, 300);
  const std::vector<FontFile> files{regular, bold, light};
  struct Case {
    FontRequest request;
    std::vector<const FontFile*> order;  // the first sets the group's weight
  };
  // A family found among the files brings in all of its files, sorted by distance from the weight
  // asked for, with 400 when none is given. For 600 the distances are 100 for bold, 200 for
  // regular and 300 for light. For 550 regular and bold are both 150 away, so their order in files
  // decides.
  const Case cases[] = {
      {{"Foo", std::nullopt}, {&regular, &light, &bold}}, {{"foo", 700}, {&bold, &regular, &light}},
      {{"Foo", 600}, {&bold, &regular, &light}},          {{"Foo", 100}, {&light, &regular, &bold}},
      {{"Foo", 550}, {&regular, &bold, &light}},  // a tie keeps the order of the files
  };
  for (const Case& c : cases) {
    const auto input = composeFontPublicationInput(FontChoice{{}, {}, {c.request}, {}}, files, catalog);
    std::vector<PreviewFont> expected;
    // The entry takes the file's own weight, not the requested one: a request for 600 leads with
    // 700.
    for (const FontFile* file : c.order) expected.push_back({customFamily(*file), file->info.weight});
    EXPECT_EQ(input.manifest().fonts.code, expected)
        << c.request.family << ":" << c.request.weight.value_or(0);
  }
}

TEST(FontPublicationInput, CustomFontsAreTheDistinctFilesInTheOrderGiven) {
  // Bar is installed too; the chosen file of that family wins. Baz is found by
  // the narrower of the two families inside its file.
  const FontFile bar = font({"Bar"}, 700), baz = font({"Baz Condensed", "Baz"}, 400);
  // bar is passed twice but has one digest, so it is expected once. The result lists bar before
  // baz, the order of their first appearance.
  const auto input = composeFontPublicationInput(
      FontChoice{{{"Bar", std::nullopt}}, {{"baz", std::nullopt}}, {{"Baz Condensed", std::nullopt}}, {}},
      {bar, baz, bar}, catalog);

  const auto cached = [](const FontFile& file) {
    return CachedPreviewFont{customFamily(file), file.info.weight, file.sha256 + ".ttf", file.sha256,
                             static_cast<std::int64_t>(file.bytes->size())};
  };
  // Bar is asked for without a weight, and its single file makes that 700, not 400. The editor and
  // code groups reach the same file through different family names, so their entries are equal and
  // it is stored once.
  const PreviewFontGroups groups{
      {{customFamily(bar), 700}}, {{customFamily(baz), 400}}, {{customFamily(baz), 400}}};
  EXPECT_EQ(input.manifest(), (PreviewFontManifest{1, groups, {cached(bar), cached(baz)}}));
  ASSERT_EQ(input.customFonts().size(), 2u);
  EXPECT_EQ(input.customFonts()[0].familyInside, "Bar");
  // The first family in the file is reported, although the editor group found the file by the
  // second.
  EXPECT_EQ(input.customFonts()[1].familyInside, "Baz Condensed");
  EXPECT_EQ(input.customFonts()[1].source, baz.source);
  EXPECT_NO_THROW(PreviewFonts::validate(input.manifest()));
}

TEST(FontPublicationInput, RefusalsNameWhatIsAtFault) {
  const FontFile foo = font({"Foo"}, 400);
  // Each buffer takes about 64 MiB and is shared through its pointer, so several files can count
  // as that large without copies of the data.
  const auto largest = std::make_shared<const Bytes>(PreviewFonts::fileLimit, 0);
  const auto tooLarge = std::make_shared<const Bytes>(PreviewFonts::fileLimit + 1, 0);
  std::vector<FontFile> many;
  // The index goes into the body, which gives 97 different digests, one more than may be
  // published.
  for (int i = 0; i < 97; ++i) many.push_back(font({"Foo"}, 400, std::to_string(i)));
  // One more than a group may hold but well below the limit of 96 files, so the group's limit is
  // the one that answers.
  const std::vector<FontFile> thirtyThree(many.begin(), many.begin() + 33);
  // Each quote becomes two bytes in JSON. Three groups of 32 such names come to 192000 bytes, over
  // the 131072 of the limit, while a name of 1000 bytes stays within the 1024 allowed for a
  // family.
  const FontRequest quotes{std::string(1000, '"'), std::nullopt};  // 2000 bytes in JSON
  const FakeCatalog anything({}, true);

  struct Case {
    const char* name;
    FontChoice choice;
    std::vector<FontFile> files;
    // A pointer, so that the last case can use a catalog that knows any name.
    const FontCatalog* catalog;
    std::optional<std::string> sentence;  // nothing: accepted
  };
  // Some cases sit on a boundary. Two files of 64 MiB come to exactly 128 MiB and pass; a few more
  // bytes in a third file are too many. The same digest given three times counts once, as 64 MiB.
  // With 97 files the global group would overflow as well, but the sentence about the number of
  // files is the one expected.
  const Case cases[] = {
      {"unknown family",
       {{{"Nope", 400}}, {}, {}, {}},
       {},
       &catalog,
       "No installed font family is called \"Nope\"."},
      {"unknown family beside files",
       {{{"Foo", 400}, {"Nope", 400}}, {}, {}, {}},
       {foo},
       &catalog,
       "Neither an installed font nor a chosen font file has the family \"Nope\"."},
      {"bad family name",
       {{}, {{"Bad\nname", 400}}, {}, {}},
       {},
       &catalog,
       "The family name \"Bad\\x0aname\" holds a control character."},
      {"unused file",
       {{{"DejaVu Sans", 400}}, {}, {}, {}},
       {foo},
       &catalog,
       "The font file \"/chosen/Foo-400.ttf\" is not used: name its family \"Foo\" for a group."},
      {"32 in a group", {{}, {}, times(32, {"Bar", 400}), {}}, {}, &catalog, std::nullopt},
      {"33 in a group",
       {{}, {}, times(33, {"Bar", 400}), {}},
       {},
       &catalog,
       "The code fonts come to 33 entries; at most 32 fit in one group."},
      {"33 files of one family in a group",
       {{{"Foo", 400}}, {}, {}, {}},
       thirtyThree,
       &catalog,
       "The global fonts come to 33 entries; at most 32 fit in one group."},
      {"97 files",
       {{{"Foo", 400}}, {}, {}, {}},
       many,
       &catalog,
       "More than 96 different font files were chosen; at most 96 can be published."},
      {"two files of 64 MiB",
       {{{"Big", 400}}, {}, {}, {}},
       {sized(largest, 1), sized(largest, 2)},
       &catalog,
       std::nullopt},
      {"more than 128 MiB",
       {{{"Big", 400}}, {}, {}, {}},
       {sized(largest, 1), sized(largest, 2), font({"Big"}, 700)},
       &catalog,
       "The font files come to more than 128 MiB together, the most one set may hold."},
      {"the same big file thrice",
       {{{"Big", 400}}, {}, {}, {}},
       {sized(largest, 1), sized(largest, 1), sized(largest, 1)},
       &catalog,
       std::nullopt},
      {"a file over 64 MiB",
       {{{"Big", 400}}, {}, {}, {}},
       {sized(tooLarge, 1)},
       &catalog,
       "The font file \"/chosen/Big-400.ttf\" is larger than 64 MiB, the most one font file may have."},
      {"manifest over 128 KiB",
       {times(32, quotes), times(32, quotes), times(32, quotes), {}},
       {},
       &anything,
       "The list of fonts is too long: written out, it would pass 128 KiB."},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.choice, c.files, *c.catalog), c.sentence) << c.name;
}

TEST(FontPublicationInput, WrittenInputIsAcceptedByThePublishersOwnChecks) {
  // A font longer than two pieces of encoding, not a multiple of three, and a
  // small one; both real digests, as the publisher checks them.
  const FontFile large = font({"Large"}, 700, std::string(2 * 3 * 16384 + 1, 'g'));
  const FontFile small = font({"Small"}, 400);
  const auto input = composeFontPublicationInput(
      FontChoice{{{"Large", std::nullopt}, {"DejaVu Sans", 400}}, {}, {{"Small", std::nullopt}}, {}},
      {large, small}, catalog);

  const std::string text = written(input);
  // size() has to equal the number of bytes really written, whatever the pieces were.
  EXPECT_EQ(input.size(), static_cast<std::int64_t>(text.size()));
  // prepare() reads the text as the publisher would. Comparing its manifest and decoded files with
  // what went in covers the way out and back.
  const FontPublication publication = FontPublication::prepare(Bytes(text.begin(), text.end()));
  EXPECT_EQ(publication.manifest, input.manifest().encode());
  ASSERT_EQ(publication.files.size(), 2u);
  EXPECT_EQ(publication.files[0].file, large.sha256 + ".ttf");
  EXPECT_EQ(Bytes(publication.files[0].data.begin(), publication.files[0].data.end()), *large.bytes);
  EXPECT_EQ(Bytes(publication.files[1].data.begin(), publication.files[1].data.end()), *small.bytes);
}

// An input made by default stands for no choice at all. It still writes a complete manifest with a
// version and three empty groups, not an empty text.
TEST(FontPublicationInput, TheEmptySetIsAcceptedToo) {
  const FontPublicationInput empty;
  const std::string text = written(empty);
  EXPECT_EQ(empty.size(), static_cast<std::int64_t>(text.size()));
  const FontPublication publication = FontPublication::prepare(Bytes(text.begin(), text.end()));
  EXPECT_EQ(publication.manifest,
            R"({"version":1,"fonts":{"global":[],"editor":[],"code":[]},"customFonts":[]})");
  EXPECT_TRUE(publication.files.empty());
}

TEST(FontPublicationInput, WritingStopsWhenTheSinkDoes) {
  const auto input = composeFontPublicationInput(FontChoice{{{"Foo", std::nullopt}}, {}, {}, {}},
                                                 {font({"Foo"}, 400, std::string(200000, 'x'))}, catalog);
  int calls = 0;
  // The sink refuses at its third call, after which write() has to return false and leave it
  // alone, hence exactly three calls. With at least 200000 bytes in pieces of up to 65536 there
  // are four pieces or more, so it cannot simply have run out by then.
  EXPECT_FALSE(input.write([&](std::string_view) { return ++calls < 3; }));
  EXPECT_EQ(calls, 3);
}
