/*
 * Feeds one table of inputs to FontPublication::prepare and reduces each result to accepted, JSON
 * error, unavailable or over a limit. The refused part of the table is then replayed through
 * FontPublisher::publish over an existing snapshot, whose tree must stay as it was. Further tests
 * look at what a prepared publication keeps, at two weights sharing a file, and at the byte limits
 * of input and manifest. The manifest limit is approached with documents grown to an exact encoded
 * size, so the boundary and the byte after it are both hit.
 */
#include "publisher/font_publication.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <functional>

#include "core/preview_file_error.h"
#include "core/preview_fonts.h"
#include "publisher/font_publisher.h"
#include "tests/publisher/publication_fixture.h"
#include "tests/publisher/publication_tree.h"
#include "tests/support/test_support.h"

using namespace publication_fixture;
using nlohmann::json;

namespace {

// In the table, jsonError covers malformed text, wrong member types and bad base64; unavailable
// covers well-formed input whose parts contradict each other or have the wrong version; limit
// covers too many or too large parts.
enum class Outcome { published, jsonError, unavailable, limit };

// Comparing names instead of enumerators makes a failed expectation print words rather than
// numbers.
const char* name(Outcome outcome) {
  switch (outcome) {
    case Outcome::published: return "published";
    case Outcome::jsonError: return "JSON error";
    case Outcome::unavailable: return "unavailable";
    case Outcome::limit: return "limit";
  }
  return "?";
}

// Exceptions of other types are not caught here, so they fail the calling test instead of counting
// as a refusal.
Outcome outcomeOf(const std::function<void()>& run) {
  try {
    run();
    return Outcome::published;
  } catch (const simdjson::simdjson_error&) {
    return Outcome::jsonError;
  } catch (const PreviewFileError& error) {
    // Every kind other than limit is folded into unavailable, so the table does not tell such
    // kinds apart.
    return error.kind() == PreviewFileError::limit ? Outcome::limit : Outcome::unavailable;
  }
}

const std::vector<Font> twoFonts = {font(1, ".ttf", 400), font(2, ".otf", 700)};

// A base64 text with at least one "/" in it, to see escaped slashes decoded.
Font fontWithSlash() {
  // Whether a slash appears depends on the bytes, so seeds are tried upward from 100 until one
  // fits; there is no upper bound.
  for (int seed = 100;; ++seed) {
    Font f = font(seed);
    if (Base64::encode(f.bytes).find('/') != std::string::npos) return f;
  }
}

// Line breaks go between pieces and not after the last: 160 characters at width 76 become pieces
// of 76, 76 and 8 with two breaks. Empty text stays empty.
std::string wrapped(const std::string& text, std::size_t width) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); i += width) {
    if (i) out += "\r\n";
    out += text.substr(i, width);
  }
  return out;
}

struct Case {
  std::string description;
  // A function rather than a string, so a large input is built only when its case runs, and afresh
  // for each test that walks the table.
  std::function<std::string()> input;
  Outcome expected;
};

// Works on the parsed document, so the result is well-formed JSON whatever the edit does. Cases
// that need broken text or repeated members have to be made on the string instead.
std::string edited(const std::function<void(json&)>& edit, const std::vector<Font>& fonts = twoFonts) {
  json document = input(fonts);
  edit(document);
  return document.dump();
}

// Grows the manifest of `document` with group entries until the publisher's
// compact encoding of it takes exactly `size` bytes. A family may hold 1024
// bytes; written back, a double quote takes two.
void growManifestTo(json& document, std::size_t size) {
  // The manifest is the input without its files member. Measuring a dump of a copy counts
  // separators and escapes exactly and leaves the document untouched.
  const auto encoded = [&] {
    json manifestOnly = document;
    manifestOnly.erase("files");
    return manifestOnly.dump().size();
  };
  // Takes the encoded size, not the character count: 5 bytes give two quotes, written as four
  // bytes, and one "a".
  const auto family = [](std::size_t bytes) {
    return std::string(bytes / 2, '"') + std::string(bytes % 2, 'a');
  };
  // 2048 encoded bytes are 1024 quotes, the longest family allowed. 64 bytes are enough for the
  // punctuation and member names of one more entry.
  constexpr std::size_t mostPerFamily = 2048, leastLeft = 64;
  for (const char* group : {"editor", "code"}) {
    for (int entry = 0; entry < 32 && encoded() < size; ++entry) {
      json& list = document["fonts"][group];
      // The entry goes in with a one-byte family first, so that the measurement below includes its
      // braces, names and comma.
      list.push_back({{"family", "a"}, {"weight", 400}});
      const std::size_t overhead = encoded();  // with a family of one byte
      // The subtraction below is unsigned and would wrap to a huge number if the placeholder had
      // already passed the target.
      ASSERT_LE(overhead, size);
      // The added 1 gives back the placeholder's own byte. With an overhead of 1000 and a target
      // of 1100 the family gets 101 bytes, and 1000 - 1 + 101 is 1100.
      std::size_t bytes = std::min(mostPerFamily, size - overhead + 1);
      // Leave nothing, or enough for the next entry.
      if (size - overhead + 1 - bytes != 0 && size - overhead + 1 - bytes < leastLeft) bytes -= leastLeft;
      // The family replaces the placeholder. If 2058 bytes were due, a full 2048 would leave 10,
      // too few for another entry; taking 1984 instead leaves 74 for the next round.
      list.back()["family"] = family(bytes);
    }
  }
  // Fails if both groups fill up before the target is reached. A fatal assertion only returns from
  // this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_EQ(encoded(), size);
}

// The two-font input with `members` put before its own.
std::string prefixed(const std::string& members) {
  // Dropping the opening brace joins both member lists into one object. Repeated names are
  // possible only in text, since a json object holds each name once.
  return "{" + members + "," + input(twoFonts).dump().substr(1);
}

// Grouped by outcome: accepted inputs first, then JSON errors, contradictions and limits. The
// inputs below differ from an accepted one in as little as possible, so a wrong outcome points at
// one check.
std::vector<Case> cases() {
  return {
      {"two fonts", [] { return input(twoFonts).dump(); }, Outcome::published},
      {"repeated members, the last of each counting",
       [] {
         // Each early value would be refused if it counted: a file entry without data, version 2,
         // empty fonts. 1e400 follows the JSON grammar but is beyond the range of a double, so
         // skipped numbers must not be converted.
         return prefixed(R"("files":[{"file":"x"}],"version":2,"fonts":{},"customFonts":[{"x":1e400}])");
       },
       Outcome::published},
      {"no custom fonts and empty files", [] { return input({}).dump(); }, Outcome::published},
      {"extra members at the top and in entries",
       [] {
         return edited([](json& d) {
           d["comment"] = {{"nested", json::array({1, 2.5, nullptr, true, "x"})}};
           d["files"][0]["note"] = "ignored";
         });
       },
       Outcome::published},
      {"members in another order, with spaces",
       [] {
         json d = input(twoFonts);
         // Assembled by hand, because dump() would choose its own member order and spacing.
         return "\n { \"files\" : " + d["files"].dump(2) + " ,\t\"customFonts\": " + d["customFonts"].dump() +
                ", \"fonts\": " + d["fonts"].dump() + ", \"version\" : 1 }\n";
       },
       Outcome::published},
      {"base64 with escaped slashes",
       [] {
         const Font f = fontWithSlash();
         std::string text = input({f}).dump();
         std::string data = Base64::encode(f.bytes), escaped;
         // dump() writes slashes unescaped, so the escapes are put in by replacing the base64 text
         // in the finished document.
         for (char c : data) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
         text.replace(text.find(data), data.size(), escaped);
         return text;
       },
       Outcome::published},

      {"empty input", [] { return std::string(); }, Outcome::jsonError},
      {"not JSON", [] { return std::string("fonts, please"); }, Outcome::jsonError},
      {"an array instead of an object", [] { return std::string("[]"); }, Outcome::jsonError},
      {"truncated", [] { auto t = input(twoFonts).dump(); return t.substr(0, t.size() - 1); }, Outcome::jsonError},
      {"trailing content", [] { return input(twoFonts).dump() + " {}"; }, Outcome::jsonError},
      {"a bad atom in an ignored member", [] { auto t = input(twoFonts).dump(); return "{\"x\":tru," + t.substr(1); },
       Outcome::jsonError},
      // Of a repeated member only the last is decoded; the others must be well-formed all the same.
      {"a bad atom in a files member that a later one replaces", [] { return prefixed(R"("files":[tru])"); },
       Outcome::jsonError},
      {"a bad atom in a version member that a later one replaces",
       [] { return prefixed(R"("version":[1,tru])"); }, Outcome::jsonError},
      {"a bad atom in a fonts member that a later one replaces",
       [] { return prefixed(R"("fonts":{"code":nul})"); }, Outcome::jsonError},
      {"an unknown escape in a customFonts member that a later one replaces",
       [] { return prefixed(R"("customFonts":["\x"])"); }, Outcome::jsonError},
      {"nesting 200,000 levels deep in an ignored member",
       [] { return prefixed("\"x\":" + std::string(200000, '[') + std::string(200000, ']')); },
       Outcome::jsonError},
      {"no files", [] { return edited([](json& d) { d.erase("files"); }); }, Outcome::jsonError},
      {"no files and no custom fonts", [] { return edited([](json& d) { d.erase("files"); }, {}); },
       Outcome::jsonError},
      {"files is null", [] { return edited([](json& d) { d["files"] = nullptr; }); }, Outcome::jsonError},
      {"an entry without data", [] { return edited([](json& d) { d["files"][0].erase("data"); }); },
       Outcome::jsonError},
      {"an entry whose file is a number", [] { return edited([](json& d) { d["files"][0]["file"] = 7; }); },
       Outcome::jsonError},
      {"base64 without padding",
       [] {
         // Relies on the first font's encoding ending in "="; only then does the loop below take
         // something away.
         return edited([](json& d) {
           std::string data = d["files"][0]["data"];
           while (data.back() == '=') data.pop_back();
           d["files"][0]["data"] = data;
         });
       },
       Outcome::jsonError},
      {"base64 wrapped in lines",
       [] { return edited([](json& d) { d["files"][0]["data"] = wrapped(d["files"][0]["data"], 76); }); },
       Outcome::jsonError},
      {"base64 with a space", [] { return edited([](json& d) { d["files"][0]["data"] = " " + std::string(d["files"][0]["data"]); }); },
       Outcome::jsonError},
      {"base64 of the URL alphabet",
       [] {
         return edited([](json& d) {
           std::string data = d["files"][0]["data"];
           for (char& c : data) c = c == '+' ? '-' : c == '/' ? '_' : c;
           // The encoding may happen to contain neither "+" nor "/", so the first character is
           // forced to one that only the URL alphabet has.
           data.replace(0, 1, "-");
           d["files"][0]["data"] = data;
         });
       },
       Outcome::jsonError},
      {"a manifest member missing", [] { return edited([](json& d) { d.erase("fonts"); }); }, Outcome::jsonError},

      {"version 2", [] { return edited([](json& d) { d["version"] = 2; }); }, Outcome::unavailable},
      {"a file given twice",
       [] { return edited([](json& d) { d["files"].push_back(d["files"][0]); }); }, Outcome::unavailable},
      {"a file that no custom font names",
       [] { return edited([](json& d) { d["files"].push_back(fileEntry(font(9))); }); }, Outcome::unavailable},
      {"a custom font without its file", [] { return edited([](json& d) { d["files"].erase(1); }); },
       Outcome::unavailable},
      {"bytes that are not the named file",
       [] {
         // The base64 itself is good; only the comparison of the decoded bytes with the file's
         // name can refuse this input.
         return edited([](json& d) { d["files"][0]["data"] = Base64::encode(fontBytes(".ttf", 77)); });
       },
       Outcome::unavailable},
      {"a .ttf file with an OpenType tag",
       [] {
         Font f = font(3, ".ttf");
         // OTTO is the tag of OpenType fonts with CFF outlines, which does not go with the .ttf
         // extension.
         f.bytes[0] = 'O', f.bytes[1] = 'T', f.bytes[2] = 'T', f.bytes[3] = 'O';
         return input({f}).dump();
       },
       Outcome::unavailable},
      {"97 files entries",
       [] {
         return edited([](json& d) {
           for (int i = 0; i < 97; ++i) d["files"].push_back(fileEntry(font(1000 + i)));
           // Two entries plus 97 make 99, and removing the first two leaves 97. No custom font
           // names these files, so the limit outcome also shows that the count is checked before
           // the names.
           d["files"].erase(0), d["files"].erase(0);  // keep 97
         });
       },
       Outcome::limit},
      {"a manifest whose encoding passes 131072 bytes",
       [] {
         return edited([](json& d) {
           const std::string quotes(1024, '"');  // each written back as \"
           for (const char* group : {"editor", "code"}) {
             // 64 families of 1024 quotes encode to 64 * 2048 = 131072 bytes, so the remaining
             // text alone puts the manifest over, although each family is within its own limit.
             for (int i = 0; i < 32; ++i) d["fonts"][group].push_back({{"family", quotes}, {"weight", 400}});
           }
         });
       },
       Outcome::limit},
  };
}

}  // namespace

TEST(FontPublicationTest, DecodesAndChecksTheWholeInput) {
  for (const Case& c : cases()) {
    const Bytes data = bytesOf(c.input());
    EXPECT_STREQ(name(outcomeOf([&] { FontPublication::prepare(data); })), name(c.expected)) << c.description;
  }
}

TEST(FontPublicationTest, ARefusedInputChangesNothingOnDisk) {
  testing_support::TemporaryDirectory root;
  FontPublisher::publish(root.path(), bytesOf(input({font(50), font(51, ".otf")})));
  // Taken after a successful publication, so the comparison would notice both damage to existing
  // files and new leftovers.
  const auto before = publication_tree::state(root.path());
  ASSERT_EQ(before.size(), 5u);  // QuickLookFonts, fonts, current.json and two fonts

  for (const Case& c : cases()) {
    // Accepted inputs would replace the snapshot and spoil the baseline shared by the remaining
    // cases.
    if (c.expected == Outcome::published) continue;
    const Bytes data = bytesOf(c.input());
    EXPECT_NE(outcomeOf([&] { FontPublisher::publish(root.path(), data); }), Outcome::published) << c.description;
    EXPECT_EQ(publication_tree::state(root.path()), before) << c.description;
  }
}

TEST(FontPublicationTest, KeepsTheFilesAndTheManifestButNotForeignMembers) {
  const std::vector<Font> fonts = {font(4, ".otf", 300), font(5, ".ttf", 900)};
  json document = input(fonts);
  document["extra"] = "not in current.json";
  const FontPublication publication = FontPublication::prepare(bytesOf(document));

  // Both sides are compared as parsed values, so member order and spacing do not matter.
  EXPECT_EQ(json::parse(publication.manifest), manifest(fonts));
  EXPECT_EQ(publication.manifest.find("extra"), std::string::npos);
  ASSERT_EQ(publication.files.size(), 2u);
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    // The files must come out in the order of the input, since they are compared by position.
    EXPECT_EQ(publication.files[i].file, fonts[i].file());
    EXPECT_EQ(Bytes(publication.files[i].data.begin(), publication.files[i].data.end()), fonts[i].bytes);
  }
}

TEST(FontPublicationTest, OneFileServesTwoWeightsOfTheSameFont) {
  const Font regular = font(6, ".ttf", 400);
  Font bold = regular;
  bold.weight = 700;
  json document = input({regular, bold});
  // Both weights have the same bytes and so name the same file; one of the two identical entries
  // goes, leaving two custom fonts served by one file.
  document["files"].erase(1);
  EXPECT_EQ(FontPublication::prepare(bytesOf(document)).files.size(), 1u);

  // Even an identical second entry for the file is refused, not merged.
  document["files"].push_back(document["files"][0]);
  EXPECT_THROW(FontPublication::prepare(bytesOf(document)), PreviewFileError);
}

TEST(FontPublicationTest, RefusesAnInputOneByteOverTheLimit) {
  // Spaces alone are not a JSON document either, so getting the limit error shows that the length
  // is checked before parsing. A JSON error would not be caught below and would fail the test.
  Bytes data(static_cast<std::size_t>(FontPublisher::inputLimit) + 1, ' ');
  try {
    FontPublication::prepare(data);
    FAIL() << "accepted";
  } catch (const PreviewFileError& error) {
    EXPECT_EQ(error.kind(), PreviewFileError::limit);
  }
}

TEST(FontPublicationTest, PublishesAManifestOfExactlyTheWriteLimitAfterReEncodingButNotOneByteMore) {
  // Indented, the input's manifest is larger than the limit; only its compact
  // encoding counts.
  json document = input(twoFonts);
  ASSERT_NO_FATAL_FAILURE(growManifestTo(document, PreviewFonts::manifestLimit));
  const std::string text = document.dump(2);
  // The text must pass the limit clearly, or a publisher that measured its input instead of its
  // own encoding would go unnoticed.
  ASSERT_GT(text.size(), static_cast<std::size_t>(PreviewFonts::manifestLimit) + 1000);

  testing_support::TemporaryDirectory root;
  FontPublisher::publish(root.path(), bytesOf(text));
  EXPECT_EQ(std::filesystem::file_size(manifestPath(root.path())),
            static_cast<std::uintmax_t>(PreviewFonts::manifestLimit));
  // Writer and reader must agree at the boundary: a manifest that may be written but not read
  // would lose the fonts.
  EXPECT_EQ(PreviewFonts::read(root.path()).resources.size(), twoFonts.size()) << "a reader takes it whole";

  // A new document is needed, because the first is already full to the limit and has no room for a
  // further entry of its own.
  json over = input(twoFonts);
  ASSERT_NO_FATAL_FAILURE(growManifestTo(over, PreviewFonts::manifestLimit + 1));
  const Bytes data = bytesOf(over.dump(2));
  EXPECT_STREQ(name(outcomeOf([&] { FontPublication::prepare(data); })), name(Outcome::limit));
}
