// The render call: the render function's result, images, math fonts, published
// fonts and cancellation.
#include "extension/preview_renderer.h"

#include <gtest/gtest.h>

#include <optional>
#include <system_error>
#include <variant>

#include "core/preview_file_error.h"
#include "extension/rendering_error.h"
#include "tests/extension/preview_renderer_fixture.h"

namespace {

using testing_support::writeFile;

// What a render ended with.
using Outcome = std::variant<PreviewContent, PreviewFileError, RenderingError>;

// A source of images and fonts that fails or gives nothing, for renders that
// must not touch the real ones.
PreviewRenderer::Sources noSources() {
  return PreviewRenderer::Sources{
      [](std::string_view, const PreviewUrl&, const PreviewCancellation&) -> PreviewFiles::Image {
        // The throw does not end the render: the script gets undefined for that reference and
        // carries on. A script that never asks for an image does not notice this source.
        throw PreviewFileError(PreviewFileError::unavailable);
      },
      [](const PreviewCancellation&) { return PreviewFontSnapshot{}; }};
}

// Turns the two error types into values, so that a test can compare outcomes without try blocks.
// Other exceptions, such as the std::system_error of a missing resource file, pass through, and
// several tests expect exactly that. Note that the sources come before the messages here, but
// after them in the renderer's constructor.
Outcome renderOutcome(const RenderFixture& fixture, PreviewRenderer::Sources sources = noSources(),
                      PreviewRenderer::Messages messages = {},
                      PreviewCancellationPtr cancellation = makePreviewCancellation()) {
  PreviewRenderer renderer(fixture.root(), std::move(messages), std::move(sources));
  try {
    return renderer.render(PreviewUrl::fromPath(fixture.document().string()), cancellation);
  } catch (const PreviewFileError& error) {
    return error;
  } catch (const RenderingError& error) {
    return error;
  }
}

// For tests that need content: an error outcome is thrown again with its own type, so an
// unexpected one fails the test with the original exception instead of a bad variant access.
PreviewContent rendered(const RenderFixture& fixture, PreviewRenderer::Sources sources = noSources(),
                        PreviewRenderer::Messages messages = {}) {
  Outcome outcome = renderOutcome(fixture, std::move(sources), std::move(messages));
  if (auto* error = std::get_if<PreviewFileError>(&outcome)) throw *error;
  if (auto* error = std::get_if<RenderingError>(&outcome)) throw *error;
  return std::get<PreviewContent>(std::move(outcome));
}

// The html stands directly between the ">" of the article tag and the "<" of its closing tag.
// Later tests rely on this when they search for text such as ">1:1<" to match the complete html.
// The warning paragraph is present even when its text is empty.
std::string bodyFor(std::string_view html, std::string_view warning) {
  return "<div class=\"markdown-editor\"><article class=\"quorel-reset\">" + std::string(html) +
         "</article></div><p class=\"quicklook-warning\" role=\"status\">" + std::string(warning) + "</p>";
}

// Used in failure messages only. RenderingError is given by name alone, while content is printed
// with its whole page.
std::string describe(const Outcome& outcome) {
  if (auto* error = std::get_if<PreviewFileError>(&outcome)) return std::string("PreviewFileError ") + error->what();
  if (std::holds_alternative<RenderingError>(outcome)) return "RenderingError";
  return "content: " + std::get<PreviewContent>(outcome).html;
}

TEST(PreviewRendererTest, TheResultDecidesTheOutcome) {
  enum class Expected { content, limit, unusable };
  struct Case {
    const char* result;
    Expected expected;
  };
  // The rows also fix the order of the checks. An error whose string form is "limit" wins before
  // html and warning are looked at, so {error: 'limit'} is a limit although both texts are
  // missing. The comparison is exact: ['limit'] converts to "limit" and counts, 'Limit' does not
  // and the content is shown.
  const Case cases[] = {
      {"{html: '<p>x</p>', warning: 'careful'}", Expected::content},
      {"{html: '<p>x</p>', warning: '', extra: 1}", Expected::content},
      {"{html: '<p>x</p>', warning: '', error: 'other'}", Expected::content},
      {"{html: '<p>x</p>', warning: '', error: null}", Expected::content},
      // "error" counts by its string form.
      {"{html: '<p>x</p>', warning: '', error: 'limit'}", Expected::limit},
      {"{error: 'limit'}", Expected::limit},
      {"{html: 5, warning: null, error: {toString() { return 'limit'; }}}", Expected::limit},
      {"{html: '', warning: '', error: ['limit']}", Expected::limit},
      {"{html: '<p>x</p>', warning: '', error: 'Limit'}", Expected::content},
      // Both texts must be primitive strings.
      {"{html: '<p>x</p>'}", Expected::unusable},
      {"{warning: ''}", Expected::unusable},
      {"{html: 5, warning: ''}", Expected::unusable},
      {"{html: '<p>x</p>', warning: null}", Expected::unusable},
      {"{html: '<p>x</p>', warning: undefined}", Expected::unusable},
      {"{html: new String('x'), warning: ''}", Expected::unusable},
      {"{html: '<p>x</p>', warning: ['']}", Expected::unusable},
      // A result that is no object.
      {"'<p>x</p>'", Expected::unusable},
      {"42", Expected::unusable},
      {"null", Expected::unusable},
      {"undefined", Expected::unusable},
      {"true", Expected::unusable},
  };
  for (const Case& c : cases) {
    // The fixture is a temporary, so its directory lives until the end of this statement. That is
    // long enough because the render has finished by then and the outcome is a value of its own.
    Outcome outcome = renderOutcome(RenderFixture::returning(c.result));
    switch (c.expected) {
      case Expected::content:
        EXPECT_TRUE(std::holds_alternative<PreviewContent>(outcome)) << c.result << " -> " << describe(outcome);
        break;
      case Expected::limit: {
        auto* error = std::get_if<PreviewFileError>(&outcome);
        // The pointer is null when the outcome holds another alternative, so it is tested before
        // kind() is called. EXPECT rather than ASSERT lets the remaining rows run.
        EXPECT_TRUE(error && error->kind() == PreviewFileError::limit) << c.result << " -> " << describe(outcome);
        break;
      }
      case Expected::unusable:
        EXPECT_TRUE(std::holds_alternative<RenderingError>(outcome)) << c.result << " -> " << describe(outcome);
        break;
    }
  }
}

TEST(PreviewRendererTest, AMissingOrFailingRenderFunctionIsUnusable) {
  // The first three scripts load without error but leave no callable quickLookRender: the name is
  // missing, a number or an object. The last two have the function, which then fails with a thrown
  // Error or with the ReferenceError of an unknown name.
  const char* scripts[] = {
      "var unrelated = 1;",
      "var quickLookRender = 5;",
      "var quickLookRender = {html: '', warning: ''};",
      "function quickLookRender() { throw new Error('render failed'); }",
      "function quickLookRender() { undefinedFunction(); return {html: '', warning: ''}; }",
  };
  for (const char* script : scripts) {
    Outcome outcome = renderOutcome(RenderFixture::withScript(script));
    EXPECT_TRUE(std::holds_alternative<RenderingError>(outcome)) << script << " -> " << describe(outcome);
  }
  // An exception the scripts catch themselves leaves nothing pending.
  Outcome caught = renderOutcome(RenderFixture::withScript(
      "function quickLookRender() { try { null.x; } catch (e) {} return {html: '', warning: ''}; }"));
  EXPECT_TRUE(std::holds_alternative<PreviewContent>(caught)) << describe(caught);
}

TEST(PreviewRendererTest, ThePageWrapsTheResultAndTheStylesUnescaped) {
  // The script reports what it was given through its two texts. trim() drops the newline of the
  // document "# Note\n", and the warning lists the argument count, the types of image and proceed,
  // and the answer of proceed(), which is true while nothing is cancelled.
  RenderFixture fixture(
      {{"render.js",
        "function quickLookRender(text, messages, image, proceed) {"
        "  return {html: '<h1>' + text.trim() + '</h1>' + messages.failed + '&amp;',"
        "          warning: [arguments.length, typeof image, typeof proceed, proceed()].join(' ')};"
        "}"}},
      "{}", "body { color: red; }");
  PreviewRenderer::Sources sources = noSources();
  // The snapshot has style text but no font files, so the attachments must stay empty although a
  // font rule reaches the page.
  sources.fonts = [](const PreviewCancellation&) { return PreviewFontSnapshot{"@font-face { x: y; }", {}}; };
  PreviewContent content = rendered(fixture, sources, {{"failed", "<b>Fehler</b>"}});
  // The font rules follow preview.css with nothing between them, so they come later in the
  // cascade. The message keeps its b tags: a script that wants text escaped has to do it itself.
  EXPECT_EQ(content.html, PreviewRenderer::page(bodyFor("<h1># Note</h1><b>Fehler</b>&amp;", "4 function function true"),
                                                "body { color: red; }@font-face { x: y; }"));
  EXPECT_TRUE(content.attachments.empty());
}

TEST(PreviewRendererTest, EmptyTextsGiveTheEmptyWrapperAndAnEmptyWarning) {
  PreviewContent content = rendered(RenderFixture::returning("{html: '', warning: ''}"));
  EXPECT_EQ(content.html, PreviewRenderer::page(bodyFor("", ""), "/* preview */"));
}

TEST(PreviewRendererTest, DocumentErrorsPassThrough) {
  RenderFixture fixture = RenderFixture::returning("{html: '', warning: ''}");
  // The constructor has already written the document, so it is deleted here to make the render
  // fail on reading it. The error must arrive as the PreviewFileError it is, not as a
  // RenderingError.
  std::filesystem::remove(fixture.document());
  Outcome outcome = renderOutcome(fixture);
  auto* error = std::get_if<PreviewFileError>(&outcome);
  ASSERT_TRUE(error) << describe(outcome);
  EXPECT_EQ(error->kind(), PreviewFileError::unavailable);
}

TEST(PreviewRendererTest, AMissingStyleSheetFailsWithTheReadError) {
  RenderFixture fixture = RenderFixture::returning("{html: '', warning: ''}");
  std::filesystem::remove(fixture.root() / "preview.css");
  // The error is neither of the two types that renderOutcome catches, so it leaves rendered() as
  // the std::system_error of the failed read.
  EXPECT_THROW(rendered(fixture), std::system_error);
}

// A render function that shows `html` and carries one math font in its resources.
RenderFixture mathFixture(const std::string& html) {
  // The html lands inside a single-quoted JavaScript string, so quotes in it must be escaped by
  // the caller. In the fonts map the key is the attachment name and the value the path below the
  // resource directory.
  return RenderFixture({{"render.js", "function quickLookRender() { return {html: '" + html + "', warning: ''}; }"}},
                       R"({"math-a.woff2": "fonts/a.woff2", "math-b.woff2": "fonts/b.woff2"})");
}

TEST(PreviewRendererTest, MathFontsAreReadOnlyWhenTheHtmlHasTheKatexClassOpening) {
  struct Case {
    std::string html;
    bool math;
  };
  // The backslashes in the raw strings are for JavaScript, which turns \" into a plain quote. The
  // rows fit a search for the text class="katex: "katex-display" begins with it and counts, while
  // the bare word, single quotes and a class list that starts with another name do not.
  const Case cases[] = {
      {R"(<span class=\"katex\">x</span>)", true},
      {R"(<span class=\"katex-display\">x</span>)", true},
      {"<p>katex</p>", false},
      {R"(<span class=\'katex\'>x</span>)", false},
      {R"(<span class=\"other katex\">x</span>)", false},
  };
  for (const Case& c : cases) {
    // Built anew for each row, because the font files written further down would otherwise still
    // be there and the check for a failing read would find them.
    RenderFixture fixture = mathFixture(c.html);
    // Without the font files, a render that reads them fails.
    if (c.math) {
      EXPECT_THROW(rendered(fixture), std::system_error) << c.html;
    } else {
      Outcome missing = renderOutcome(fixture);
      ASSERT_TRUE(std::holds_alternative<PreviewContent>(missing)) << c.html << " -> " << describe(missing);
      EXPECT_TRUE(std::get<PreviewContent>(missing).attachments.empty()) << c.html;
    }

    writeFile(fixture.root() / "fonts/a.woff2", "wOF2a");
    writeFile(fixture.root() / "fonts/b.woff2", "wOF2b");
    PreviewContent content = rendered(fixture);
    if (c.math) {
      // Both listed fonts are attached, not just one, under the names from resources.json. The
      // renderer supplies the type font/woff2, as the map holds only names and paths.
      EXPECT_EQ(content.attachments,
                (PreviewAttachments{{"math-a.woff2", {Bytes{'w', 'O', 'F', '2', 'a'}, "font/woff2"}},
                                    {"math-b.woff2", {Bytes{'w', 'O', 'F', '2', 'b'}, "font/woff2"}}}))
          << c.html;
    } else {
      EXPECT_TRUE(content.attachments.empty()) << c.html;
    }
  }
}

TEST(PreviewRendererTest, PublishedFontsNeverReplaceImagesOrMathFonts) {
  RenderFixture fixture(
      {{"render.js",
        "function quickLookRender(t, m, image) { return {html: image('a.png') + '<i class=\"katex\"></i>', warning: ''}; }"}},
      R"({"math-a.woff2": "fonts/a.woff2"})");
  writeFile(fixture.root() / "fonts/a.woff2", "math");
  PreviewRenderer::Sources sources;
  sources.image = [](std::string_view, const PreviewUrl&, const PreviewCancellation&) {
    return PreviewFiles::Image{Bytes{1}, "image/png"};
  };
  // Two of the three published fonts use names already taken, by the math font and by the first
  // image. Their byte 9 and type font/ttf differ from the earlier entries, so a replacement would
  // show in the comparison below. The third name is free and must be added.
  sources.fonts = [](const PreviewCancellation&) {
    return PreviewFontSnapshot{"", {{"math-a.woff2", {Bytes{9}, "font/ttf"}},
                                    {"image-1", {Bytes{9}, "font/ttf"}},
                                    {"workspace-font-x.ttf", {Bytes{7}, "font/ttf"}}}};
  };
  PreviewContent content = rendered(fixture, sources);
  EXPECT_EQ(content.attachments, (PreviewAttachments{{"image-1", {Bytes{1}, "image/png"}},
                                                     {"math-a.woff2", {Bytes{'m', 'a', 't', 'h'}, "font/woff2"}},
                                                     {"workspace-font-x.ttf", {Bytes{7}, "font/ttf"}}}));
}

// Images by reference: "<n>" is an image of n bytes (each byte n % 256); anything
// else is refused. Records every lookup.
struct FakeImages {
  std::vector<std::string> lookups;
  std::string documentPath;

  // The lookup captures this, so the FakeImages object has to outlive the sources and any renderer
  // that holds them.
  PreviewRenderer::Sources sources() {
    PreviewRenderer::Sources sources = noSources();
    sources.image = [this](std::string_view reference, const PreviewUrl& document, const PreviewCancellation&) {
      // Recorded before the reference is judged, so refused references are in the list too. A
      // reference missing from it never reached the lookup at all.
      lookups.emplace_back(reference);
      documentPath = document.path();
      std::size_t size = 0;
      // Reads the decimal number digit by digit: "12" gives 1, then 1 * 10 + 2 = 12. A character
      // that is no digit refuses the reference.
      for (char c : reference) {
        if (c < '0' || c > '9') throw PreviewFileError(PreviewFileError::unavailable);
        size = size * 10 + static_cast<std::size_t>(c - '0');
      }
      // The parentheses choose the constructor taking a count and a value; braces would make a
      // list of two bytes. A size of 300 gives 300 bytes of value 44.
      return PreviewFiles::Image{Bytes(size, static_cast<std::uint8_t>(size % 256)), "image/png"};
    };
    return sources;
  }
};

// A render function that asks for each reference in turn and shows the answers.
RenderFixture imageFixture(const std::vector<std::string>& references) {
  std::string list;
  // References are put between single quotes as they are, so they must contain no quote or
  // backslash.
  for (const std::string& reference : references) list += (list.empty() ? "'" : ", '") + reference + "'";
  // String() is needed because join() writes undefined as an empty text, which would hide a
  // refused image. With it, the references "3" and "missing" show as "image-1 undefined".
  return RenderFixture::returning("{html: [" + list + "].map(r => String(image(r))).join(' '), warning: ''}");
}

TEST(PreviewRendererTest, ImagesAreNumberedInTheOrderTheyAreAccepted) {
  FakeImages images;
  // A refused reference uses up no number, so the image after "missing" is image-2. The repeated
  // "3" is not shared with the first: it is looked up again and attached a second time under its
  // own name.
  RenderFixture fixture = imageFixture({"3", "missing", "3", "1"});
  PreviewContent content = rendered(fixture, images.sources());
  EXPECT_NE(content.html.find(">image-1 undefined image-2 image-3<"), std::string::npos) << content.html;
  EXPECT_EQ(content.attachments, (PreviewAttachments{{"image-1", {Bytes(3, 3), "image/png"}},
                                                     {"image-2", {Bytes(3, 3), "image/png"}},
                                                     {"image-3", {Bytes(1, 1), "image/png"}}}));
  EXPECT_EQ(images.lookups, (std::vector<std::string>{"3", "missing", "3", "1"}));
  EXPECT_EQ(images.documentPath, fixture.document().string());
}

TEST(PreviewRendererTest, AReferenceWithoutAStringFormIsRefusedAndTheRenderGoesOn) {
  FakeImages images;
  // Converting a Symbol to a string throws, and so does the second argument's toString. Neither
  // exception may stay pending, or the third call and the return of the result would fail. Only
  // '1' reaches the lookup.
  RenderFixture fixture = RenderFixture::returning(
      "{html: [image(Symbol('s')), image({toString() { throw new Error('no'); }}), image('1')].map(String).join(' '), "
      "warning: ''}");
  PreviewContent content = rendered(fixture, images.sources());
  EXPECT_NE(content.html.find(">undefined undefined image-1<"), std::string::npos) << content.html;
  EXPECT_EQ(images.lookups, (std::vector<std::string>{"1"}));
}

TEST(PreviewRendererTest, TheImageBudgetIsKeptToTheByte) {
  const std::string almost = std::to_string(PreviewFiles::imageTotalLimit - 1);
  const std::string all = std::to_string(PreviewFiles::imageTotalLimit);
  struct Case {
    std::vector<std::string> references;
    std::string shown;
    std::vector<std::string> lookups;  // what reached the image lookup
  };
  // With L as the limit, L-1 and 1 add up to exactly L and both fit, while L-1 and 2 make L+1 and
  // the second is dropped without being counted. Once L is reached, even an image of 0 bytes is
  // refused without a lookup. An image of L+1 bytes on its own is refused and leaves the whole
  // budget for the next.
  const Case cases[] = {
      // One byte below the budget a one-byte image fits; then the budget is spent
      // and the next reference is refused without a lookup.
      {{almost, "1", "1"}, "image-1 image-2 undefined", {almost, "1"}},
      // A two-byte image there is refused (read, then dropped); a one-byte one still fits.
      {{almost, "2", "1", "1"}, "image-1 undefined image-2 undefined", {almost, "2", "1"}},
      // An image of exactly the remaining budget is accepted.
      {{"5", std::to_string(PreviewFiles::imageTotalLimit - 5), "1"}, "image-1 image-2 undefined",
       {"5", std::to_string(PreviewFiles::imageTotalLimit - 5)}},
      {{all, "0"}, "image-1 undefined", {all}},
      {{std::to_string(PreviewFiles::imageTotalLimit + 1), "1"}, "undefined image-1",
       {std::to_string(PreviewFiles::imageTotalLimit + 1), "1"}},
  };
  for (const Case& c : cases) {
    FakeImages images;
    PreviewContent content = rendered(imageFixture(c.references), images.sources());
    EXPECT_NE(content.html.find(">" + c.shown + "<"), std::string::npos) << c.shown;
    EXPECT_EQ(images.lookups, c.lookups) << c.shown;
    // The images are the only attachments here, since the font source is empty and the html has no
    // math. Their sizes are added as signed 64-bit values to match the comparison with the limit.
    std::int64_t total = 0;
    for (const auto& [name, attachment] : content.attachments) total += static_cast<std::int64_t>(attachment.data.size());
    EXPECT_LE(total, PreviewFiles::imageTotalLimit) << c.shown;
  }
}

TEST(PreviewRendererTest, CancellingWhileTheScriptsRunFailsRightAfterTheCall) {
  auto cancellation = makePreviewCancellation();
  std::vector<std::string> seen;
  PreviewRenderer::Sources sources = noSources();
  sources.image = [&](std::string_view reference, const PreviewUrl&, const PreviewCancellation&) -> PreviewFiles::Image {
    seen.emplace_back(reference);
    // Cancels from inside the script's own call, so the script is certain to be running at that
    // moment, without a second thread or any timing.
    if (reference == "cancel") cancellation->cancel();
    throw PreviewFileError(PreviewFileError::unavailable);
  };
  bool fontsLoaded = false;
  sources.fonts = [&](const PreviewCancellation&) {
    fontsLoaded = true;
    return PreviewFontSnapshot{};
  };
  // The comma expression makes the three image calls in order and yields the object at its end.
  // The references carry the answers of proceed() out to the seen list.
  RenderFixture fixture = RenderFixture::returning(
      "(image('before ' + proceed()), image('cancel'), image('after ' + proceed()), {html: '', warning: ''})");
  Outcome outcome = renderOutcome(fixture, sources, {}, cancellation);
  auto* error = std::get_if<PreviewFileError>(&outcome);
  ASSERT_TRUE(error) << describe(outcome);
  EXPECT_EQ(error->kind(), PreviewFileError::unavailable);
  // The last entry shows that cancelling does not interrupt the script: it runs on, proceed()
  // answers false, and the lookup is still called. The render fails once the function has
  // returned, before fonts are loaded.
  EXPECT_EQ(seen, (std::vector<std::string>{"before true", "cancel", "after false"}));
  EXPECT_FALSE(fontsLoaded);

  // Even a result that reports the limit gives way to the cancellation.
  auto second = makePreviewCancellation();
  sources.image = [&](std::string_view, const PreviewUrl&, const PreviewCancellation&) -> PreviewFiles::Image {
    second->cancel();
    throw PreviewFileError(PreviewFileError::unavailable);
  };
  // Without the cancellation this result would give the kind limit. Getting unavailable shows that
  // the cancellation is checked before the result is read.
  Outcome limit = renderOutcome(RenderFixture::returning("(image('x'), {error: 'limit'})"), sources, {}, second);
  auto* limitError = std::get_if<PreviewFileError>(&limit);
  ASSERT_TRUE(limitError) << describe(limit);
  EXPECT_EQ(limitError->kind(), PreviewFileError::unavailable);
}

TEST(PreviewRendererTest, CancellationDuringTheFontLoadStopsTheRender) {
  auto cancellation = makePreviewCancellation();
  PreviewRenderer::Sources sources = noSources();
  sources.fonts = [&](const PreviewCancellation&) {
    // The font source cancels but still returns normally, so the failure can only come from a
    // check the renderer makes after the fonts are loaded.
    cancellation->cancel();
    return PreviewFontSnapshot{};
  };
  Outcome outcome = renderOutcome(RenderFixture::returning("{html: '', warning: ''}"), sources, {}, cancellation);
  auto* error = std::get_if<PreviewFileError>(&outcome);
  ASSERT_TRUE(error) << describe(outcome);
  EXPECT_EQ(error->kind(), PreviewFileError::unavailable);
}

TEST(PreviewRendererTest, EachRenderGetsAFreshEngine) {
  // Counts in two ways, with a script variable when the scripts load and with a global property
  // when the function runs. In a shared context, var would keep the old value and the second
  // render would show "2:2".
  RenderFixture fixture = RenderFixture::withScript(
      "var count = (typeof count === 'number' ? count : 0) + 1;"
      "function quickLookRender() { globalThis.leak = (globalThis.leak || 0) + 1;"
      "  return {html: count + ':' + leak, warning: ''}; }");
  // One renderer is used for both renders, since rendered() would build a new one each time and
  // prove nothing about state kept between calls.
  PreviewRenderer renderer(fixture.root(), {}, noSources());
  for (int i = 0; i < 2; ++i) {
    PreviewContent content = renderer.render(PreviewUrl::fromPath(fixture.document().string()), makePreviewCancellation());
    EXPECT_NE(content.html.find(">1:1<"), std::string::npos);
  }
}

}  // namespace

namespace {

TEST(PreviewRendererTest, RendersLeaveNoDescriptorOpen) {
  RenderFixture fixture({{"render.js", "function quickLookRender(t, m, image) {"
                                       "  return {html: '<b class=\"katex\">' + image('1') + '</b>', warning: ''}; }"}},
                        R"({"math-a.woff2": "a.woff2"})");
  writeFile(fixture.root() / "a.woff2", "font");
  FakeImages images;
  rendered(fixture, images.sources());  // the engine's own first-use set-up happens here
  // Measured after a first complete render, so that descriptors opened once and kept are not
  // counted as a leak.
  const int before = testing_support::openDescriptorCount();
  for (int i = 0; i < 3; ++i) rendered(fixture, images.sources());
  // The order of the two removals gives two different failures. With only the font gone, the
  // script still runs and the render fails late, on reading the font; with the script gone too, it
  // fails before there is any html.
  std::filesystem::remove(fixture.root() / "a.woff2");
  EXPECT_THROW(rendered(fixture, images.sources()), std::system_error);
  std::filesystem::remove(fixture.root() / "render.js");
  EXPECT_THROW(rendered(fixture, images.sources()), std::system_error);
  EXPECT_EQ(testing_support::openDescriptorCount(), before);
}

}  // namespace
