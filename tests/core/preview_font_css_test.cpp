/*
 * Compares the CSS text that PreviewFontCSS produces with strings written out by hand, so even a
 * changed space or order of declarations fails. The first tests pass groups of families and
 * weights to bodyRule(), in the order global, editor, code, and cover what each group falls back
 * to. The later ones cover the quoting of strings and the @font-face rule with its attachment's
 * name and type.
 */
#include <gtest/gtest.h>

#include "core/preview_font_css.h"

// With nothing chosen at all, the editor has a default family of its own. It follows the global
// group only when that one is filled, as the next test shows.
TEST(PreviewFontCSS, BodyRuleOfThreeEmptyGroups) {
  EXPECT_EQ(PreviewFontCSS::bodyRule(PreviewFontGroups{}),
            "body {--markdown-global-font-family:var(--qv-font-family);--markdown-global-font-weight:400;"
            "--markdown-editor-font-family:var(--qv-font-family-marlune);--markdown-editor-font-weight:400;"
            "--markdown-code-font-family:var(--qv-font-family-code);--markdown-code-font-weight:400;}");
}

TEST(PreviewFontCSS, BodyRuleTakesFamiliesInOrderAndTheFirstWeight) {
  // A's 700 becomes the weight of the whole group and B's 400 is dropped. The empty editor group
  // takes over both the global family and the 700.
  PreviewFontGroups groups{{{"A", 700}, {"B", 400}}, {}, {{"M", 400}}};
  EXPECT_EQ(PreviewFontCSS::bodyRule(groups),
            "body {--markdown-global-font-family:var(--qv-font-family-emoji-reset), \"A\", \"B\", "
            "var(--qv-font-family);--markdown-global-font-weight:700;"
            "--markdown-editor-font-family:var(--markdown-global-font-family);--markdown-editor-font-weight:700;"
            "--markdown-code-font-family:var(--qv-font-family-emoji-reset), \"M\", "
            "var(--qv-font-family-code);--markdown-code-font-weight:400;}");
}

TEST(PreviewFontCSS, EditorGroupOfItsOwnKeepsItsFallbackAndWeight) {
  // The editor's list ends in the global family, so what E and F lack is looked for in A next. The
  // empty code group ignores the global one and keeps its own default at weight 400.
  PreviewFontGroups groups{{{"A", 700}}, {{"E", 300}, {"F", 900}}, {}};
  EXPECT_EQ(PreviewFontCSS::bodyRule(groups),
            "body {--markdown-global-font-family:var(--qv-font-family-emoji-reset), \"A\", "
            "var(--qv-font-family);--markdown-global-font-weight:700;"
            "--markdown-editor-font-family:var(--qv-font-family-emoji-reset), \"E\", \"F\", "
            "var(--markdown-global-font-family);--markdown-editor-font-weight:300;"
            "--markdown-code-font-family:var(--qv-font-family-code);--markdown-code-font-weight:400;}");
}

// A generic family names no font: quoted, it would ask for a font called so.
TEST(PreviewFontCSS, GenericFamiliesStandBare) {
  // Only a whole name counts as generic: "Serif Pro" contains the word and is quoted all the same.
  PreviewFontGroups groups{{{"serif", 400}, {"Serif Pro", 400}}, {}, {{"monospace", 400}}};
  EXPECT_EQ(PreviewFontCSS::bodyRule(groups),
            "body {--markdown-global-font-family:var(--qv-font-family-emoji-reset), serif, \"Serif Pro\", "
            "var(--qv-font-family);--markdown-global-font-weight:400;"
            "--markdown-editor-font-family:var(--markdown-global-font-family);--markdown-editor-font-weight:400;"
            "--markdown-code-font-family:var(--qv-font-family-emoji-reset), monospace, "
            "var(--qv-font-family-code);--markdown-code-font-weight:400;}");
}

TEST(PreviewFontCSS, StringsEscapeWhatCouldEndThemOrThePage) {
  struct Case {
    std::string_view text, css;
  };
  // The space after each escape belongs to it and ends it. Without the space, \22 followed by "b"
  // would be read as the hex number 22b. Characters beyond ASCII stay as they are, even the
  // control character U+0085.
  const Case cases[] = {
      {"", R"("")"},
      {"Plain Sans", R"("Plain Sans")"},
      {"a\"b", R"("a\22 b")"},
      {"</style>", R"("\3c /style\3e ")"},
      {"back\\slash", R"("back\5c slash")"},
      {"\"\"", R"("\22 \22 ")"},
      {"it's \u20ac\u0085", "\"it's \u20ac\u0085\""},
  };
  for (const auto& c : cases) EXPECT_EQ(PreviewFontCSS::cssString(c.text), c.css) << c.text;
}

TEST(PreviewFontCSS, FontFaceRuleNamesTheAttachment) {
  const std::string sha(64, 'e');
  // The rule's source is "cid:" followed by what resourceName() returns, so the two have to change
  // together or the page will not find its font.
  CachedPreviewFont font{"ZarnokCustomFont-" + sha, 700, sha + ".otf", sha, 100};
  EXPECT_EQ(PreviewFontCSS::fontFaceRule(font),
            "@font-face{font-family:\"ZarnokCustomFont-" + sha + "\";font-weight:700;src:url(\"cid:workspace-font-" +
                sha + ".otf\");}");
  EXPECT_EQ(PreviewFontCSS::resourceName(font), "workspace-font-" + sha + ".otf");
  EXPECT_EQ(PreviewFontCSS::mimeType(font), "font/otf");
  // Differs from the first font only in the file name's extension, which therefore decides the
  // type.
  CachedPreviewFont trueType{font.family, 700, sha + ".ttf", sha, 100};
  EXPECT_EQ(PreviewFontCSS::mimeType(trueType), "font/ttf");
}
