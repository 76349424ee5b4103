// The page template and HTML escaping.
#include <gtest/gtest.h>

#include "extension/preview_renderer.h"

namespace {

// The constant stops right after the opening style tag, so a test appends the style text first and
// then the closing style and head tags.
const std::string head =
    "<!doctype html><html><head><meta charset=\"utf-8\">\n"
    "<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n"
    "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
    "img-src cid:; font-src cid:; base-uri 'none'; form-action 'none'\">\n"
    "<style>";

TEST(PreviewRendererPageTest, AnEmptyPageIsTheHeadAndTheClosingTags) {
  EXPECT_EQ(PreviewRenderer::page("", ""), head + "</style></head><body></body></html>");
}

TEST(PreviewRendererPageTest, BodyAndStylesAreInsertedUnchanged) {
  // Both arguments hold markup and entities that escaping would alter, for example &amp; turning
  // into &amp;amp;. Exact equality therefore shows that page() leaves escaping to its caller.
  const std::string styles = "body { content: \"</style>&amp;\"; }";
  const std::string body = "<p>a &amp; <b>b</b></p>\n<script>x</script>";
  EXPECT_EQ(PreviewRenderer::page(body, styles), head + styles + "</style></head><body>" + body + "</body></html>");
}

TEST(PreviewRendererPageTest, ThePolicyAdmitsOnlyInlineStylesAndCidImagesAndFonts) {
  const std::string page = PreviewRenderer::page("", "");
  for (const char* directive : {"default-src 'none'", "style-src 'unsafe-inline'", "img-src cid:", "font-src cid:",
                                "base-uri 'none'", "form-action 'none'"}) {
    EXPECT_NE(page.find(directive), std::string::npos) << directive;
  }
  // The colon in "http:" matters: the template contains "http-equiv", which a search for plain
  // "http" would find.
  for (const char* absent : {"script-src", "connect-src", "frame-src", "http:", "https:", "'self'", "data:"}) {
    EXPECT_EQ(page.find(absent), std::string::npos) << absent;
  }
}

TEST(PreviewRendererPageTest, EscapeReplacesTheThreeMarkupCharactersOnly) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  // The ampersands that escaping adds must not be escaped again: "<" becomes "&lt;", not
  // "&amp;lt;". The last row passes explicit lengths, 5 bytes in and 8 out, because a string built
  // from a plain literal would stop at the NUL.
  const Case cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"a < b > c & d", "a &lt; b &gt; c &amp; d"},
      {"&amp; &lt;", "&amp;amp; &amp;lt;"},  // entities are not recognised
      {"<<>>&&", "&lt;&lt;&gt;&gt;&amp;&amp;"},
      {"\"quoted\" and 'single'", "\"quoted\" and 'single'"},
      {"Grüße <日本>", "Grüße &lt;日本&gt;"},
      {std::string("nul\0<", 5), std::string("nul\0&lt;", 8)},
  };
  for (const Case& c : cases) EXPECT_EQ(PreviewRenderer::escape(c.text), c.escaped) << c.text;
}

}  // namespace
