/*
 * Runs the two overloads of PreviewFonts::validate over tables of inputs: one takes a font
 * manifest, the other a font file's bytes with the manifest entry that describes them. The helpers
 * build input that is well formed by default, so that a row's outcome can be put down to the
 * little it changes. A PreviewFileError becomes its kind and a normal return an empty optional,
 * which lets one comparison per row cover both accepting and refusing. A row that does not match
 * is reported by name and the loop goes on.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/preview_file_error.h"
#include "core/preview_fonts.h"
#include "platform/sha256.h"

namespace {

using Outcome = std::optional<PreviewFileError::Case>;
// An empty optional stands for a return without an exception, so it cannot compare equal to an
// error kind.
constexpr Outcome valid = std::nullopt;
constexpr Outcome unavailable = PreviewFileError::unavailable;
constexpr Outcome limit = PreviewFileError::limit;

// Only PreviewFileError becomes an outcome. An exception of another type passes through and ends
// the calling test before its remaining rows are run.
Outcome validation(const PreviewFontManifest& manifest) {
  try {
    PreviewFonts::validate(manifest);
    return valid;
  } catch (const PreviewFileError& error) {
    return error.kind();
  }
}

// A digest made from a number, distinct for distinct numbers.
std::string digest(int n) {
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%08x", n);
  // Eight digits and 56 letters make the 64 lower-case hexadecimal digits that the manifest cases
  // require; digest(1) is 00000001 followed by 56 times the letter a.
  return std::string(prefix) + std::string(56, 'a');
}

// Family, file name and digest all derive from `sha`, so they agree with each other even when
// `sha` itself is malformed. A row that needs them to disagree has to fill in a CachedPreviewFont
// by hand.
CachedPreviewFont custom(const std::string& sha, std::int64_t weight = 400,
                         std::int64_t size = 1000, const std::string& extension = ".ttf") {
  return CachedPreviewFont{"ZarnokCustomFont-" + sha, weight, sha + extension, sha, size};
}

// A group entry is tied to its custom font by family and weight together: the case that references
// weight 700 for a font listed at 400 expects a refusal.
PreviewFont reference(const CachedPreviewFont& font) { return PreviewFont{font.family, font.weight}; }

// Custom fonts referenced from the global group.
PreviewFontManifest withCustomFonts(std::vector<CachedPreviewFont> fonts) {
  std::vector<PreviewFont> global;
  // The references are taken before `fonts` is moved into the manifest below. Without them the
  // manifest would be refused because no group names the font, hiding what the row is about.
  for (const auto& font : fonts) global.push_back(reference(font));
  return PreviewFontManifest{1, PreviewFontGroups{global, {}, {}}, std::move(fonts)};
}

PreviewFontManifest withGlobal(std::vector<PreviewFont> global) {
  return PreviewFontManifest{1, PreviewFontGroups{std::move(global), {}, {}}, {}};
}

PreviewFontManifest withFamily(const std::string& family) { return withGlobal({{family, 400}}); }

// The entries are all equal. The case with 32 of them expects repeats within a group to be
// accepted, so only their number counts.
std::vector<PreviewFont> entries(std::size_t count) {
  return std::vector<PreviewFont>(count, PreviewFont{"Family", 400});
}

// `count` distinct custom fonts, referenced in turn from the three groups.
PreviewFontManifest manyCustomFonts(int count) {
  std::vector<CachedPreviewFont> fonts;
  std::vector<PreviewFont> groups[3];
  for (int i = 0; i < count; ++i) {
    fonts.push_back(custom(digest(i)));
    // Taking turns keeps each group within its own limit of 32: 96 fonts give 32, 32 and 32. The
    // 97th, at i = 96, goes to 96 % 3 = 0 and makes 33 in the global group.
    groups[i % 3].push_back(reference(fonts.back()));
  }
  return PreviewFontManifest{1, PreviewFontGroups{groups[0], groups[1], groups[2]}, fonts};
}

std::string repeated(std::string_view piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

struct ManifestCase {
  const char* name;
  PreviewFontManifest manifest;
  Outcome expected;
};

}  // namespace

TEST(PreviewFontsValidate, Manifests) {
  const std::string a = digest(1), b = digest(2), c = digest(3);
  const auto fileLimit = PreviewFonts::fileLimit;
  // The family limit counts bytes: the euro sign takes three in UTF-8, so 341 of them make 1023
  // and pass while 342 make 1026 and fail. The name with NUL is given its length, 6, because the
  // literal would otherwise end at the NUL. Two files of fileLimit bytes reach the total limit
  // exactly; fileLimit + (fileLimit - 3) + 4 is one byte over it. The two rows with a malformed
  // entry fix the order: the first entry to fail, in list order, decides the kind of error.
  const ManifestCase cases[] = {
      {"empty groups, no custom fonts", PreviewFontManifest{1, {}, {}}, valid},
      {"version 0", PreviewFontManifest{0, {}, {}}, unavailable},
      {"version 2", PreviewFontManifest{2, {}, {}}, unavailable},

      {"96 custom fonts", manyCustomFonts(96), valid},
      {"97 custom fonts", manyCustomFonts(97), unavailable},
      {"32 in code", PreviewFontManifest{1, {{}, {}, entries(32)}, {}}, valid},
      {"33 in code", PreviewFontManifest{1, {{}, {}, entries(33)}, {}}, unavailable},
      {"33 in global", PreviewFontManifest{1, {entries(33), {}, {}}, {}}, unavailable},
      {"33 in editor", PreviewFontManifest{1, {{}, entries(33), {}}, {}}, unavailable},

      {"family of 1024 bytes", withFamily(std::string(1024, 'f')), valid},
      {"family of 1025 bytes", withFamily(std::string(1025, 'f')), unavailable},
      {"341 three-byte characters (1023 bytes)", withFamily(repeated("\u20ac", 341)), valid},
      {"342 three-byte characters (1026 bytes)", withFamily(repeated("\u20ac", 342)), unavailable},
      {"empty family", withFamily(""), unavailable},
      {"family with a tab", withFamily("Sans\tSerif"), unavailable},
      {"family with a line feed", withFamily("Sans\n"), unavailable},
      {"family with NUL", withFamily(std::string("Sans\0x", 6)), unavailable},
      {"family with U+007F", withFamily("Sans\x7f"), unavailable},
      {"family with U+0085", withFamily("Sans\u0085Serif"), valid},
      {"family with U+009F", withFamily("Sans\u009f"), valid},
      {"family with quotes, backslash, angle brackets", withFamily("a\"b'c\\d<e>"), valid},
      {"family that is not UTF-8", withFamily("Sans\xff"), unavailable},
      {"control character in editor", PreviewFontManifest{1, {{}, {{"a\x1f", 400}}, {}}, {}}, unavailable},

      {"weight 0", withGlobal({{"A", 0}}), unavailable},
      {"weight 1", withGlobal({{"A", 1}}), valid},
      {"weight 1000", withGlobal({{"A", 1000}}), valid},
      {"weight 1001", withGlobal({{"A", 1001}}), unavailable},
      {"weight -400", withGlobal({{"A", -400}}), unavailable},
      {"weight 1001 in code", PreviewFontManifest{1, {{}, {}, {{"A", 1001}}}, {}}, unavailable},

      {"custom font named only in code",
       PreviewFontManifest{1, {{}, {}, {reference(custom(a))}}, {custom(a)}}, valid},
      {"custom font named only in editor",
       PreviewFontManifest{1, {{}, {reference(custom(a))}, {}}, {custom(a)}}, valid},
      {"custom font named at another weight",
       PreviewFontManifest{1, {{reference(custom(a, 700))}, {}, {}}, {custom(a, 400)}}, unavailable},
      {"custom font named nowhere", PreviewFontManifest{1, {}, {custom(a)}}, unavailable},
      {"group entry without a custom font", withFamily("ZarnokCustomFont-" + a), valid},
      {"custom font weight 0", withCustomFonts({custom(a, 0)}), unavailable},
      {"custom font weight 1001", withCustomFonts({custom(a, 1001)}), unavailable},

      {"digest with upper-case digits", withCustomFonts({custom(std::string(64, 'A'))}), unavailable},
      {"digest of 63 digits", withCustomFonts({custom(std::string(63, 'a'))}), unavailable},
      {"digest of 65 digits", withCustomFonts({custom(std::string(65, 'a'))}), unavailable},
      {"digest with a letter beyond f", withCustomFonts({custom(std::string(63, 'a') + "g")}), unavailable},
      {"family of another digest",
       withCustomFonts({CachedPreviewFont{"ZarnokCustomFont-" + b, 400, a + ".ttf", a, 1000}}), unavailable},
      {"family without the prefix", withCustomFonts({CachedPreviewFont{a, 400, a + ".ttf", a, 1000}}),
       unavailable},
      {"file .otf", withCustomFonts({custom(a, 400, 1000, ".otf")}), valid},
      {"file .TTF", withCustomFonts({custom(a, 400, 1000, ".TTF")}), unavailable},
      {"file .woff2", withCustomFonts({custom(a, 400, 1000, ".woff2")}), unavailable},
      {"file without extension", withCustomFonts({custom(a, 400, 1000, "")}), unavailable},
      {"file of another digest",
       withCustomFonts({CachedPreviewFont{"ZarnokCustomFont-" + a, 400, b + ".ttf", a, 1000}}), unavailable},
      {"file in a directory",
       withCustomFonts({CachedPreviewFont{"ZarnokCustomFont-" + a, 400, "../" + a + ".ttf", a, 1000}}),
       unavailable},

      {"size 3", withCustomFonts({custom(a, 400, 3)}), unavailable},
      {"size 4", withCustomFonts({custom(a, 400, 4)}), valid},
      {"size at the file limit", withCustomFonts({custom(a, 400, fileLimit)}), valid},
      {"size one over the file limit", withCustomFonts({custom(a, 400, fileLimit + 1)}), unavailable},

      // Counted twice, the shared file would take the total past the limit.
      {"one file at two weights counts once",
       withCustomFonts({custom(a, 400, fileLimit), custom(a, 700, fileLimit), custom(b, 400, fileLimit)}),
       valid},
      {"one file with two sizes", withCustomFonts({custom(a, 400, 1000), custom(a, 700, 1001)}), unavailable},
      {"total exactly at the limit", withCustomFonts({custom(a, 400, fileLimit), custom(b, 400, fileLimit)}),
       valid},
      {"total one byte over the limit",
       withCustomFonts({custom(a, 400, fileLimit), custom(b, 400, fileLimit - 3), custom(c, 400, 4)}), limit},
      {"malformed entry after the one over the limit",
       withCustomFonts({custom(a, 400, fileLimit), custom(b, 400, fileLimit), custom(c, 400, 4),
                        custom(std::string(64, 'A'))}),
       limit},
      {"malformed entry before the one over the limit",
       withCustomFonts({custom(a, 400, fileLimit), custom(b, 400, fileLimit), custom(std::string(64, 'A')),
                        custom(c, 400, 4)}),
       unavailable},
  };
  // Inside this loop `c` is the table row and hides the digest of the same name.
  for (const auto& c : cases) {
    EXPECT_EQ(validation(c.manifest), c.expected) << c.name;
  }
}

namespace {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The entry that describes `bytes` exactly, under the given extension.
CachedPreviewFont describing(const Bytes& bytes, const std::string& extension) {
  // Size and digest come from the bytes themselves, which leaves the extension and the leading
  // bytes to decide the outcome when the entry is used with the same bytes.
  return custom(sha256Hex(bytes), 400, static_cast<std::int64_t>(bytes.size()), extension);
}

}  // namespace

TEST(PreviewFontsValidate, FontData) {
  // The length is explicit because the text begins with a zero byte, at which a plain literal
  // would end: 4 leading bytes and 7 more make 11.
  const Bytes trueType = bytesOf(std::string_view("\0\1\0\0 glyphs", 11));
  const Bytes appleTrueType = bytesOf("true glyphs");
  const Bytes cff = bytesOf("OTTO glyphs");
  const Bytes woff2 = bytesOf("wOF2 glyphs");
  const Bytes longer = bytesOf("OTTO glyphs!");
  // As long as `cff`, 11 bytes, so the size matches and the digest has to tell them apart.
  const Bytes otherCff = bytesOf("OTTO glyph!");

  struct Case {
    const char* name;
    Bytes bytes;
    CachedPreviewFont font;
    Outcome expected;
  };
  // The leading bytes must fit the extension: 00 01 00 00 and "true" go with .ttf, OTTO with .otf.
  const Case cases[] = {
      {"TrueType 00 01 00 00 as .ttf", trueType, describing(trueType, ".ttf"), valid},
      {"TrueType \"true\" as .ttf", appleTrueType, describing(appleTrueType, ".ttf"), valid},
      {"CFF as .otf", cff, describing(cff, ".otf"), valid},
      {"CFF as .ttf", cff, describing(cff, ".ttf"), unavailable},
      {"TrueType as .otf", trueType, describing(trueType, ".otf"), unavailable},
      {"\"true\" as .otf", appleTrueType, describing(appleTrueType, ".otf"), unavailable},
      {"WOFF2 as .ttf", woff2, describing(woff2, ".ttf"), unavailable},
      {"one byte more than the size", longer, describing(cff, ".otf"), unavailable},
      {"one byte fewer than the size", cff, describing(longer, ".otf"), unavailable},
      {"same size, other digest", otherCff, describing(cff, ".otf"), unavailable},
      {"digest in upper case", cff,
       custom([&] {
         auto sha = sha256Hex(cff);
         // std::toupper needs a value that fits unsigned char, hence the cast. custom() receives
         // the converted digest, so the family and file name follow it and letter case is the only
         // deviation.
         for (auto& ch : sha) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         return sha;
       }(), 400, static_cast<std::int64_t>(cff.size()), ".otf"),
       unavailable},
  };
  for (const auto& c : cases) {
    // Stays `valid` unless validate throws. validation() does not serve here because it calls the
    // overload for manifests.
    Outcome outcome = valid;
    try {
      PreviewFonts::validate(c.bytes, c.font);
    } catch (const PreviewFileError& error) {
      outcome = error.kind();
    }
    EXPECT_EQ(outcome, c.expected) << c.name;
  }
}
