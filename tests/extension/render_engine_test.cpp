// What renders share: the engine instance, the resource files kept while they stay
// the same, and the context prepared ahead with its warm-up.
#include "extension/render_engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/preview_file_error.h"
#include "tests/extension/preview_renderer_fixture.h"

namespace {

using testing_support::writeFile;
using namespace std::chrono_literals;

// A render function that shows how many renders its context has seen, so that a
// render tells whether it ran in a prepared context (warm-up sections + 1) or in a
// new one (1). A note reading "spin" never returns; one reading "throw" throws.
const std::string countingScript =
    "var renders = 0;"
    "function quickLookRender(text) {"
    "  renders++;"
    "  if (text.includes('spin')) for (;;) {}"
    "  if (text.includes('throw')) throw new Error('no');"
    "  return {html: VERSION + ':' + renders, warning: ''};"
    "}";

// The counting script, with a warm-up note of three sections.
struct CountingFixture : RenderFixture {
  CountingFixture() : RenderFixture({{"render.js", "var VERSION = 'v1';" + countingScript}}) {
    writeFile(root() / RenderEngine::warmUpNoteFileName, "# one\n## two\n## three\n");
  }
};

std::string body(const PreviewContent& content) {
  const std::string opening = "<article class=\"quorel-reset\">";
  std::size_t start = content.html.find(opening) + opening.size();
  return content.html.substr(start, content.html.find("</article>") - start);
}

PreviewContent render(const RenderFixture& fixture, RenderEngine& engine,
                      PreviewCancellationPtr cancellation = makePreviewCancellation()) {
  PreviewRenderer renderer(fixture.root(), {});
  return renderer.render(PreviewUrl::fromPath(fixture.document().string()), cancellation, engine);
}

const auto never = [] { return false; };

TEST(RenderEngineTest, APreparedContextIsWarmedUpAndServesOneRenderOnly) {
  CountingFixture fixture;
  RenderEngine engine;
  EXPECT_FALSE(engine.prepared(fixture.root()));
  engine.prepare(fixture.root(), never);
  EXPECT_TRUE(engine.prepared(fixture.root()));

  EXPECT_EQ(body(render(fixture, engine)), "v1:4");  // three warm-up sections, then the note
  EXPECT_FALSE(engine.prepared(fixture.root()));
  EXPECT_EQ(body(render(fixture, engine)), "v1:1");  // a new context of its own
}

TEST(RenderEngineTest, PreparationGivesWayAndGoesOnWhereItStopped) {
  CountingFixture fixture;
  RenderEngine engine;
  engine.prepare(fixture.root(), [] { return true; });
  EXPECT_FALSE(engine.prepared(fixture.root()));

  // Asked before the context is made, then before each warm-up section.
  int asked = 0;
  engine.prepare(fixture.root(), [&] { return ++asked > 2; });
  EXPECT_TRUE(engine.prepared(fixture.root()));
  engine.prepare(fixture.root(), never);  // the two sections left
  EXPECT_EQ(body(render(fixture, engine)), "v1:4");

  asked = 0;
  engine.prepare(fixture.root(), [&] { return ++asked > 1; });  // the scripts, no warm-up
  EXPECT_EQ(body(render(fixture, engine)), "v1:1");
}

TEST(RenderEngineTest, ARunningWarmUpSectionGivesWayWithinTheWatchInterval) {
  CountingFixture fixture;
  writeFile(fixture.root() / RenderEngine::warmUpNoteFileName, "# fine\n## spin\n");
  RenderEngine engine;
  if (!ScriptEngine::canTerminate()) GTEST_SKIP() << "this engine build cannot stop a running script";
  const auto started = std::chrono::steady_clock::now();
  // A note comes 200 ms after the preparation started, in the section that never ends.
  engine.prepare(fixture.root(), [&] { return std::chrono::steady_clock::now() - started > 200ms; });
  EXPECT_LT(std::chrono::steady_clock::now() - started, 200ms + 20 * RenderEngine::watchInterval);
  EXPECT_FALSE(engine.prepared(fixture.root()));  // a context that was stopped serves no note
  EXPECT_EQ(body(render(fixture, engine)), "v1:1");
}

TEST(RenderEngineTest, AWarmUpThatFailsLeavesNothingPreparedAndRendersGoOn) {
  CountingFixture fixture;
  writeFile(fixture.root() / RenderEngine::warmUpNoteFileName, "# fine\n## throw\n");
  RenderEngine engine;
  engine.prepare(fixture.root(), never);
  EXPECT_FALSE(engine.prepared(fixture.root()));
  EXPECT_EQ(body(render(fixture, engine)), "v1:1");

  std::filesystem::remove(fixture.root() / RenderEngine::warmUpNoteFileName);
  engine.prepare(fixture.root(), never);  // no warm-up note: the scripts alone
  EXPECT_TRUE(engine.prepared(fixture.root()));
  EXPECT_EQ(body(render(fixture, engine)), "v1:1");
}

TEST(RenderEngineTest, ChangedResourceFilesAreReadAgainAndDropThePreparedContext) {
  CountingFixture fixture;
  RenderEngine engine;
  EXPECT_NE(render(fixture, engine).html.find("/* preview */"), std::string::npos);
  engine.prepare(fixture.root(), never);
  ASSERT_TRUE(engine.prepared(fixture.root()));

  // A new bundle: another script and style sheet, as files of their own.
  const std::filesystem::path script = fixture.root() / "render.js";
  writeFile(fixture.root() / "render.js.new", "var VERSION = 'v2';" + countingScript);
  std::filesystem::rename(fixture.root() / "render.js.new", script);
  writeFile(fixture.root() / "preview.css", "/* changed style */");
  EXPECT_FALSE(engine.prepared(fixture.root()));

  PreviewContent content = render(fixture, engine);
  EXPECT_EQ(body(content), "v2:1");
  EXPECT_NE(content.html.find("/* changed style */"), std::string::npos);

  // The manifest too: a script list that changed is read again.
  writeFile(fixture.root() / "second.js", "VERSION = 'v3';");
  writeFile(fixture.root() / "resources.json", R"({"scripts": ["render.js", "second.js"], "fonts": {}})");
  EXPECT_EQ(body(render(fixture, engine)), "v3:1");
}

TEST(RenderEngineTest, ACancelledRenderEndsItsRunawayScript) {
  CountingFixture fixture;
  writeFile(fixture.document(), "spin");
  RenderEngine engine;
  PreviewCancellationPtr cancellation = makePreviewCancellation();
  std::jthread canceller([cancellation] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancellation->cancel();
  });
  try {
    render(fixture, engine, cancellation);
    FAIL() << "a cancelled render produced a page";
  } catch (const PreviewFileError& error) {
    EXPECT_EQ(error.kind(), PreviewFileError::unavailable);
  }
  // The engine goes on with the next note.
  writeFile(fixture.document(), "fine");
  EXPECT_EQ(body(render(fixture, engine)), "v1:1");
}

}  // namespace
