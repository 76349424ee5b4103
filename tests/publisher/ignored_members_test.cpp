// Members that nobody decodes, judged by the publisher in its input and by the
// manifest reader in current.json: both must accept every well-formed value and
// refuse every malformed one, wherever it stands.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <functional>
#include <string>
#include <vector>

#include "core/preview_file_error.h"
#include "core/preview_font_manifest.h"
#include "core/preview_json.h"
#include "publisher/font_publication.h"
#include "tests/publisher/publication_fixture.h"

using namespace publication_fixture;
using nlohmann::json;

namespace {

// Stands where the value goes, in the text of a document.
const std::string marker = "\"@ignored@\"";

// Pairs a spot in the document with the depth that the nesting values need. The JSON library sorts
// object keys, so "a" lands ahead of the known members and "x" after them, which tests a stray
// member both before and after the reader has met the members it wants.
struct Place {
  std::string description;
  std::function<void(json&)> put;  // puts the marker into a manifest or an input, its
                                   // members in the order of their names
  int depth;                       // arrays and objects around it
  // False for the files entry alone, because manifest() builds no files array.
  bool inManifest;                 // current.json can hold it too
};

// The lambdas index element 0 of customFonts and files, so the document they are applied to must
// hold at least one font.
const std::vector<Place>& places() {
  static const std::vector<Place> all = {
      {"a member of the input", [](json& d) { d["x"] = "@ignored@"; }, 1, true},
      {"a member of the input before the others", [](json& d) { d["a"] = "@ignored@"; }, 1, true},
      {"a member of fonts", [](json& d) { d["fonts"]["x"] = "@ignored@"; }, 2, true},
      {"a member of fonts before the groups", [](json& d) { d["fonts"]["a"] = "@ignored@"; }, 2, true},
      {"a member of a custom font", [](json& d) { d["customFonts"][0]["x"] = "@ignored@"; }, 3, true},
      {"a member of a group entry", [](json& d) { d["fonts"]["global"][0]["x"] = "@ignored@"; }, 4, true},
      {"a member of a files entry", [](json& d) { d["files"][0]["x"] = "@ignored@"; }, 3, false},
  };
  return all;
}

// Builds arrays inside each other: 3 levels give [[[]]]. The count must not be negative, since it
// becomes a string length.
std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

struct Value {
  std::string description;
  // Only the nesting values use the depth. The containers around the place count towards the limit
  // too, so at depth 3 a value of nestingLimit - 3 levels reaches the limit exactly, and one more
  // level passes it.
  std::function<std::string(int depth)> text;  // the value, given the depth of its place
  bool accepted;
};

// Wraps a text that is the same at every depth. The lambda captures its own copy, so the text
// outlives this call.
Value fixed(std::string description, std::string text, bool accepted) {
  return {std::move(description), [text](int) { return text; }, accepted};
}

// Several malformed values are sound JSON up to a point and go wrong only through what surrounds
// them. For example, "b": 1 placed after "x": gives "x":"b": 1, where a reader that skips just the
// first string is left standing at a colon. In the control character case the letter z ends the
// \x01 escape; a hexadecimal digit there would become part of it.
std::vector<Value> values() {
  return {
      fixed("a 400-digit integer", std::string(400, '9'), true),
      fixed("a 25-digit negative integer", "-" + std::string(25, '7'), true),
      fixed("an exponent past the range of a double", "1e400", true),
      fixed("a negative exponent past it", "-1.5E-400", true),
      fixed("an exponent with a sign", "2.5e+3", true),
      fixed("minus zero", "-0", true),
      fixed("a long fraction", "0." + std::string(300, '3'), true),
      fixed("strings, escaped and not", R"(["plain", "\u00e9\n\"\/", ""])", true),
      fixed("atoms", "[true, false, null]", true),
      fixed("empty containers", R"([{}, [], {"a": {}}])", true),
      {"nesting as deep as allowed", [](int depth) { return nested(PreviewJson::nestingLimit - depth); },
       true},

      fixed("a leading zero", "01", false),
      fixed("a point without digits", "1.", false),
      fixed("a lone minus", "-", false),
      fixed("an exponent without digits", "1e", false),
      fixed("a plus sign", "+1", false),
      fixed("a fraction without integer part", ".5", false),
      fixed("hexadecimal", "0x10", false),
      fixed("Infinity", "Infinity", false),
      fixed("a number with a letter after it", "1e5x", false),
      fixed("a cut true", "tru", false),
      fixed("a cut null", "nul", false),
      fixed("a long false", "falsey", false),
      fixed("a cut true in an array", "[tru]", false),
      fixed("a cut true in an object", R"({"a": tru})", false),
      fixed("a trailing comma", "[1,]", false),
      fixed("two values without a comma", "[1 2]", false),
      fixed("a member without a value", R"({"a"})", false),
      fixed("a string with a colon after it", R"("b": 1)", false),
      fixed("a string, a colon and a brace closing the place's container early", R"("b": {}})", false),
      fixed("a member after a string in an object", R"({"a": "b": 1})", false),
      fixed("an unknown escape", R"("\q")", false),
      fixed("a lone surrogate", R"("\ud800")", false),
      fixed("a raw control character in a string", "\"a\x01z\"", false),
      {"nesting one level deeper than allowed",
       [](int depth) { return nested(PreviewJson::nestingLimit - depth + 1); }, false},
      fixed("nesting 200,000 levels deep", nested(200000), false),
  };
}

// Splices the raw text into the serialized document, because a json object could not hold
// malformed values such as 01 or tru. The document is taken by value, so the caller's copy stays
// unmarked.
std::string withValue(json document, const Place& place, const std::string& value) {
  place.put(document);
  std::string text = document.dump();
  // The marker includes its quotes, so they go as well: "x":"@ignored@" with the value 01 becomes
  // "x":01. If the place had put no marker, find would return npos and replace would throw.
  text.replace(text.find(marker), marker.size(), value);
  return text;
}

// Keeping other apart from jsonError makes a refusal for an unrelated reason fail the test instead
// of passing as the expected one.
enum class Outcome { accepted, jsonError, other };

Outcome outcomeOf(const std::function<void()>& run) {
  try {
    run();
    return Outcome::accepted;
  } catch (const simdjson::simdjson_error&) {
    return Outcome::jsonError;
  } catch (...) {
    return Outcome::other;
  }
}

// The fixed seed gives the same font bytes, and so the same hash and names, on every run.
const std::vector<Font> oneFont = {font(21)};

}  // namespace

// Crosses each place with each value. The checks are EXPECTs, so one mismatch does not hide the
// rest, and the message names the value, the place and the reader that disagreed.
TEST(IgnoredMembersTest, ThePublisherAndTheManifestReaderJudgeThemAlike) {
  for (const Place& place : places()) {
    for (const Value& value : values()) {
      const std::string text = value.text(place.depth);
      const Outcome expected = value.accepted ? Outcome::accepted : Outcome::jsonError;
      const std::string where = value.description + " in " + place.description;

      const Bytes publication = bytesOf(withValue(input(oneFont), place, text));
      // The result of prepare is dropped; only whether it throws, and what, matters here.
      EXPECT_EQ(outcomeOf([&] { FontPublication::prepare(publication); }), expected)
          << "publisher: " << where;
      if (place.inManifest) {
        const std::string manifestText = withValue(manifest(oneFont), place, text);
        EXPECT_EQ(outcomeOf([&] { PreviewFontManifest::decode(manifestText); }), expected)
            << "manifest reader: " << where;
      }
    }
  }
}
