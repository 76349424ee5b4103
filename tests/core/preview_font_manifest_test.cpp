/*
 * Checks how a font manifest is written to JSON and read back, and which texts the decoder turns
 * away. One fixture exists twice, as literal JSON and as the equal struct, so encoding and
 * decoding are each compared with a fixed value and not just with each other. The refusal tests
 * mostly start from that JSON, change one place and expect decode to throw a simdjson error.
 * Because the unchanged text is known to decode, such a refusal can be put down to the change.
 */
#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>

#include "core/preview_font_manifest.h"

namespace {

const std::string sha(64, 'c');

// Must stay byte for byte what encode() gives for exampleManifest(): no spaces, members in this
// order. The edits below also search it for exact fragments.
const char* const example =
    R"({"version":1,"fonts":{"global":[{"family":"A","weight":700},{"family":"B","weight":400}],)"
    R"("editor":[],"code":[{"family":"ZarnokCustomFont-cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc","weight":400}]},)"
    R"("customFonts":[{"family":"ZarnokCustomFont-cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc",)"
    R"("weight":400,"file":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc.ttf",)"
    R"("sha256":"cccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccccc","size":1234}]})";

PreviewFontManifest exampleManifest() {
  return PreviewFontManifest{
      1,
      PreviewFontGroups{{{"A", 700}, {"B", 400}}, {}, {{"ZarnokCustomFont-" + sha, 400}}},
      {CachedPreviewFont{"ZarnokCustomFont-" + sha, 400, sha + ".ttf", sha, 1234}}};
}

// Catches simdjson errors alone, so another kind of exception escapes and fails the test instead
// of counting as a refusal.
bool decodes(const std::string& json) {
  try {
    PreviewFontManifest::decode(json);
    return true;
  } catch (const simdjson::simdjson_error&) {
    return false;
  }
}

// The example with the first occurrence of `from` replaced by `to`.
std::string edited(std::string_view from, std::string_view to) {
  std::string json = example;
  auto at = json.find(from);
  // A fragment that is not found is reported here and the JSON comes back unedited, so a refusal
  // test cannot pass by accident.
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) json.replace(at, from.size(), to);
  return json;
}

}  // namespace

TEST(PreviewFontManifest, EncodesMembersInOrderAndDecodesBack) {
  EXPECT_EQ(exampleManifest().encode(), example);
  EXPECT_EQ(PreviewFontManifest::decode(example), exampleManifest());
}

TEST(PreviewFontManifest, RoundTripKeepsUnusualText) {
  // Covers the quote and backslash, which JSON must escape, and characters it may carry as they
  // are: a C1 control character and UTF-8 sequences of three and four bytes.
  PreviewFontManifest manifest{
      1, PreviewFontGroups{{{"Qu\"ote\\d <b>", 1}}, {{"\u20ac\u0085 \xf0\x9f\x98\x80", 1000}}, {}}, {}};
  EXPECT_EQ(PreviewFontManifest::decode(manifest.encode()), manifest);
}

TEST(PreviewFontManifest, AcceptsAnyOrderSpacingAndUnknownMembers) {
  const std::string json = R"( { "customFonts" : [ ] , "extra" : {"nested": [1, 2.5, null, true, "x"]},
      "fonts" : { "code" : [ ], "editor" : [ {"weight": 1, "family": "E", "note": null} ], "global" : [ ] },
      "version" : 1 } )";
  PreviewFontManifest expected{1, PreviewFontGroups{{}, {{"E", 1}}, {}}, {}};
  EXPECT_EQ(PreviewFontManifest::decode(json), expected);
}

TEST(PreviewFontManifest, RefusesMissingNullAndMistypedMembers) {
  struct Case {
    std::string_view from, to;
  };
  // Each replacement is still well-formed JSON. Where a value is taken away, its old content moves
  // under an unknown name, as in "fonts":null,"other":{, so the brackets still match.
  // 9223372036854775808 is one above the largest signed 64-bit integer, and -1e400 is beyond the
  // range of a double.
  const Case cases[] = {
      {R"("version":1,)", ""},
      {R"("version":1)", R"("version":null)"},
      {R"("version":1)", R"("version":"1")"},
      {R"("version":1)", R"("version":1.5)"},
      {R"("version":1)", R"("version":true)"},
      {R"("version":1)", R"("version":9223372036854775808)"},
      {R"("global":[{"family":"A","weight":700},{"family":"B","weight":400}],)", ""},
      {R"("editor":[],)", ""},
      {R"("editor":[])", R"("editor":null)"},
      {R"("editor":[])", R"("editor":{})"},
      {R"("editor":[])", R"("editor":[null])"},
      {R"(,"code":[{"family":"ZarnokCustomFont-)", R"(,"kode":[{"family":"ZarnokCustomFont-)"},
      {R"("fonts":{)", R"("fonts":null,"other":{)"},
      {R"({"family":"A","weight":700})", R"({"weight":700})"},
      {R"({"family":"A","weight":700})", R"({"family":"A"})"},
      {R"({"family":"A","weight":700})", R"({"family":7,"weight":700})"},
      {R"({"family":"A","weight":700})", R"({"family":"A","weight":"700"})"},
      {R"({"family":"A","weight":700})", R"({"family":null,"weight":700})"},
      {R"(,"customFonts":[)", R"(,"customFont":[)"},
      {R"("customFonts":[)", R"("customFonts":null,"x":[)"},
      {R"("weight":400,"file")", R"("file")"},
      {R"("file":"cccc)", R"("fil":"cccc)"},
      {R"("sha256":"cccc)", R"("sha256":null,"x":"cccc)"},
      {R"("size":1234)", R"("size":"1234")"},
      {R"("size":1234)", R"("size":null)"},
      {R"("size":1234)", R"("size":-1e400)"},
  };
  ASSERT_TRUE(decodes(example));
  for (const auto& c : cases) {
    EXPECT_FALSE(decodes(edited(c.from, c.to))) << c.from << " -> " << c.to;
  }
}

TEST(PreviewFontManifest, RefusesTextThatIsNotOneJsonObject) {
  // The last two are broken inside the unknown member x, so the decoder has to check even values
  // it does not use.
  const std::string cases[] = {
      "",
      "[]",
      "1",
      "null",
      std::string(example) + "}",
      std::string(example) + " {}",
      std::string(example) + " x",
      std::string(example).substr(0, std::string(example).size() - 1),
      edited(R"("editor":[])", R"("editor":[],)"),
      edited(R"("family":"A")", "\"family\":\"A\x01\""),
      edited(R"("family":"A")", "\"family\":\"A\xff\""),
      edited(R"("family":"A")", R"("family":"\q")"),
      R"({"version":1,"fonts":{"global":[],"editor":[],"code":[]},"customFonts":[],"x":[1,}])",
      R"({"version":1,"fonts":{"global":[],"editor":[],"code":[]},"customFonts":[],"x":tru})",
  };
  for (const auto& json : cases) EXPECT_FALSE(decodes(json)) << json;
  // Whitespace after the object is allowed, unlike other trailing text.
  EXPECT_TRUE(decodes(std::string(example) + " \n\t"));
}
