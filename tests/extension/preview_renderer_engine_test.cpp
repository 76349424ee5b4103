// Preparing the script engine: resources.json, the prelude and the render scripts.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <system_error>

#include "core/preview_file_error.h"
#include "extension/preview_renderer.h"
#include "extension/render_engine.h"
#include "extension/render_resources.h"
#include "extension/rendering_error.h"
#include "tests/extension/preview_renderer_fixture.h"

namespace {

using testing_support::writeFile;

// Renders the fixture's document and returns only what lies between the article tags, so a test
// compares what its script returned and not the page around it. Errors from loading, evaluating or
// rendering pass through to the caller, which the tests expecting a throw rely on.
std::string render(const RenderFixture& fixture) {
  PreviewRenderer renderer(fixture.root(), {});
  PreviewContent content =
      renderer.render(PreviewUrl::fromPath(fixture.document().string()), makePreviewCancellation());
  const std::string opening = "<article class=\"quorel-reset\">";
  std::size_t start = content.html.find(opening) + opening.size();
  return content.html.substr(start, content.html.find("</article>") - start);
}

// A render function that shows the global `shown`.
const RenderFixture::Script showGlobal{
    "show.js", "function quickLookRender() { return {html: String(shown), warning: ''}; }"};

// The list order is deliberately not alphabetical. With a.js first, `shown` would not exist yet
// and the push would throw; in list order the array becomes ['b', 'a'], which String() joins as
// "b,a".
TEST(PreviewRendererEngineTest, ScriptsRunInListOrderAndShareTheirGlobals) {
  RenderFixture fixture({{"b.js", "var shown = ['b'];"}, {"a.js", "shown.push('a');"}, showGlobal});
  EXPECT_EQ(render(fixture), "b,a");
}

TEST(PreviewRendererEngineTest, AThrowingScriptStopsThePreparationBeforeTheNextIsRead) {
  testing_support::TemporaryDirectory root;
  writeFile(root / "throws.js", "throw new Error('stop');");
  auto context = createRenderContext();
  // "missing.js" does not exist: reading it would fail with a read error instead.
  EXPECT_THROW(
      evaluateRenderScripts(*context, root.path(), {"throws.js", "missing.js"}, PreviewCancellation()),
      RenderingError);
}

TEST(PreviewRendererEngineTest, CancellationIsCheckedBeforeEachScript) {
  testing_support::TemporaryDirectory root;
  writeFile(root / "cancels.js", "var ran = 'first'; cancelNow();");
  writeFile(root / "second.js", "ran = 'second';");
  PreviewCancellation cancellation;
  auto context = createRenderContext();
  // The test's way into the token while the first script runs.
  ScriptValue cancelNow = context->function([&](ScriptContext& engine, std::span<const ScriptValue>) {
    cancellation.cancel();
    return engine.undefined();
  });
  const ScriptValue argument[] = {cancelNow};
  // Scripts reach the native function only through a global name, so a small setter is evaluated
  // first and then called with the function as its argument.
  context->evaluate("var cancelNow; function install(f) { cancelNow = f; }");
  context->global("install").call(argument);
  // An exception still pending here would make the first script's test fail with a RenderingError,
  // hiding the cancellation this test is about.
  ASSERT_FALSE(context->hasException());

  try {
    evaluateRenderScripts(*context, root.path(), {"cancels.js", "second.js", "missing.js"}, cancellation);
    FAIL() << "the preparation went on after the cancellation";
  } catch (const PreviewFileError& error) {
    EXPECT_EQ(error.kind(), PreviewFileError::unavailable);
  }
  EXPECT_EQ(context->global("ran").toString(), "first");

  // A token cancelled beforehand must stop even the first script from being read: missing.js would
  // otherwise give a read error and not a PreviewFileError.
  PreviewCancellation cancelled;
  cancelled.cancel();
  EXPECT_THROW(evaluateRenderScripts(*createRenderContext(), root.path(), {"missing.js"}, cancelled),
               PreviewFileError);
}

TEST(PreviewRendererEngineTest, ScriptsThatCannotBeReadFailWithTheReadError) {
  RenderFixture missing({{"absent.js", ""}, showGlobal});
  // The script is deleted only after the fixture was set up with it, so the script list still
  // names a file that is gone.
  std::filesystem::remove(missing.root() / "absent.js");
  EXPECT_THROW(render(missing), std::system_error);

  // The byte E9 opens a three-byte sequence in UTF-8, but a quote follows it, so the file is not
  // valid UTF-8.
  RenderFixture invalid({{"latin1.js", "var shown = '\xE9';"}, showGlobal});
  try {
    render(invalid);
    FAIL() << "a script that is not UTF-8 was evaluated";
  } catch (const std::system_error& error) {
    // An absent script raises std::system_error too; the code tells bad encoding from a missing
    // file.
    EXPECT_EQ(error.code(), std::errc::illegal_byte_sequence);
  }
}

// With an empty list nothing defines quickLookRender, and that must surface as an error, not as an
// empty page.
TEST(PreviewRendererEngineTest, NoScriptsMeansNoRenderFunction) {
  RenderFixture fixture({});
  EXPECT_THROW(render(fixture), RenderingError);
}

TEST(PreviewRendererEngineTest, ResourcesJsonShapes) {
  enum class Outcome { decoded, decodingError };
  struct Case {
    const char* json;
    Outcome outcome;
  };
  // Both "scripts" and "fonts" are required, with strings as their elements, while unknown keys
  // are ignored and a "diagrams" of the wrong type is tolerated. The last two decoding errors
  // before that row are an object left unclosed and an empty file.
  const Case cases[] = {
      {R"({"scripts": ["a.js", "b.js"], "fonts": {"m": "f/m.woff2"}, "extra": [1, {}]})", Outcome::decoded},
      {R"({"scripts": [], "fonts": {}})", Outcome::decoded},
      {R"({"scripts": ["a.js"]})", Outcome::decodingError},
      {R"({"fonts": {}})", Outcome::decodingError},
      {R"({"scripts": "a.js", "fonts": {}})", Outcome::decodingError},
      {R"({"scripts": [1], "fonts": {}})", Outcome::decodingError},
      {R"({"scripts": [], "fonts": {"m": 1}})", Outcome::decodingError},
      {R"({"scripts": [], "fonts": ["m"]})", Outcome::decodingError},
      {R"([])", Outcome::decodingError},
      {R"({"scripts": [], "fonts": {})", Outcome::decodingError},
      {"", Outcome::decodingError},
      {R"({"scripts": [], "fonts": {}, "diagrams": 7})", Outcome::decoded},
  };
  for (const Case& c : cases) {
    testing_support::TemporaryDirectory root;
    writeFile(root / "resources.json", c.json);
    if (c.outcome == Outcome::decodingError) {
      EXPECT_THROW(loadRenderResources(root.path()), simdjson::simdjson_error) << c.json;
    } else {
      EXPECT_NO_THROW(loadRenderResources(root.path())) << c.json;
    }
  }

  testing_support::TemporaryDirectory root;
  writeFile(root / "resources.json", cases[0].json);
  PreviewRenderer::Resources resources = loadRenderResources(root.path());
  EXPECT_EQ(resources.scripts, (std::vector<std::string>{"a.js", "b.js"}));
  EXPECT_EQ(resources.fonts, (std::map<std::string, std::string>{{"m", "f/m.woff2"}}));
  EXPECT_EQ(resources.diagrams, "");

  // The drawing library is named when "diagrams" is a string, and left out otherwise.
  for (const auto& [json, diagrams] :
       {std::pair{R"({"scripts": [], "fonts": {}, "diagrams": "d.js"})", "d.js"},
        std::pair{R"({"scripts": [], "fonts": {}, "diagrams": ["d.js"]})", ""}}) {
    writeFile(root / "resources.json", json);
    EXPECT_EQ(loadRenderResources(root.path()).diagrams, diagrams) << json;
  }

  // No resources.json at all is a read error, kept distinct from the simdjson error for a file
  // that was read but does not decode.
  testing_support::TemporaryDirectory empty;
  EXPECT_THROW(loadRenderResources(empty.path()), std::system_error);
}

TEST(PreviewRendererEngineTest, TheRenderFailsWithoutFontsEvenWithoutMath) {
  RenderFixture fixture({showGlobal});
  // Replaces the fixture's list with one lacking "fonts". The script shows no math, yet the render
  // must fail, because the resources are decoded as a whole.
  writeFile(fixture.root() / "resources.json", R"({"scripts": ["show.js"]})");
  EXPECT_THROW(render(fixture), simdjson::simdjson_error);
}

TEST(PreviewRendererEngineTest, SetTimeoutReturnsZeroAndNeverRunsItsCallback) {
  auto context = createRenderContext();
  context->evaluate(
      "var ran = false; var id = setTimeout(() => { ran = true; }, 0);"
      "Promise.resolve().then(() => {});");
  // A second evaluation gives a deferred callback the chance to have run in between: `later` would
  // then be true. It also shows that clearTimeout exists, since calling an undefined name would
  // leave an exception.
  context->evaluate("clearTimeout(id); var later = ran;");
  EXPECT_EQ(context->global("id").toNumber(), 0);
  EXPECT_FALSE(context->global("ran").toBoolean());
  EXPECT_FALSE(context->global("later").toBoolean());
  EXPECT_FALSE(context->hasException());
}

TEST(PreviewRendererEngineTest, ThePreludeProvidesTheBrowserGlobals) {
  auto context = createRenderContext();
  // Joining the results into one string shows by position which check failed. performance.now() is
  // expected to follow Date.now() within a second, so it counts from the epoch, not from the start
  // of the context. The sample é encodes to C3 A9, which is 195,169.
  context->evaluate(
      "var checks = [window === globalThis, typeof console.log('x', 1) === 'undefined',"
      " typeof console.warn() === 'undefined', typeof console.error({}) === 'undefined',"
      " typeof performance.now() === 'number' && Math.abs(performance.now() - Date.now()) < 1000,"
      " new TextEncoder().encode('é') instanceof Uint8Array,"
      " new TextEncoder().encode('é').join() === '195,169',"
      " new TextDecoder().decode(new Uint8Array([0xE2, 0x82, 0xAC])) === '€'].join();");
  EXPECT_EQ(context->global("checks").toString(), "true,true,true,true,true,true,true,true");
  EXPECT_FALSE(context->hasException());
}

TEST(PreviewRendererEngineTest, TextDecoderUndoesTextEncoder) {
  auto context = createRenderContext();
  context->evaluate(
      "function roundTrip(s) { return new TextDecoder().decode(new TextEncoder().encode(s)); }");
  // The last sample holds the first and last characters of the UTF-8 lengths, from U+007F and
  // U+0080 up to U+10FFFF. "%41%" would come back changed if percent escapes were interpreted, and
  // the explicit length 10 keeps the text after the NUL.
  const std::string samples[] = {
      "",        "ascii",
      "Grüße",   "日本語のテキスト",
      "😀 and 𝔸", std::string("nul\0inside", 10),
      "%41%",    "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"};
  for (const std::string& sample : samples) {
    const ScriptValue argument[] = {context->string(sample)};
    EXPECT_EQ(context->global("roundTrip").call(argument).toString(), sample);
  }
  EXPECT_FALSE(context->hasException());
}

TEST(PreviewRendererEngineTest, AnExceptionInThePreludeFailsAtTheFirstTest) {
  // A prelude exception cannot be caused from outside; a pending exception from
  // before the scripts stands for it: the first script's test reports it.
  testing_support::TemporaryDirectory root;
  writeFile(root / "fine.js", "var fine = true;");
  auto context = createRenderContext();
  // The evaluation leaves its exception pending in the context instead of throwing here. As
  // fine.js has no error of its own, the RenderingError below can only come from that earlier
  // exception.
  context->evaluate("throw new Error('early');");
  EXPECT_THROW(evaluateRenderScripts(*context, root.path(), {"fine.js"}, PreviewCancellation()),
               RenderingError);
}

}  // namespace
