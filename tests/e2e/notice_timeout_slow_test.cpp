// A render that never ends is answered with the timeout notice, by the built
// `ZarnokQuickLook preview`, once the request's timeout has passed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "extension/preview_provider.h"
#include "tests/e2e/preview_process.h"

namespace {

TEST(NoticeTimeoutSlowTest, ARenderThatLoopsForeverGetsTheTimeoutNotice) {
  preview_process::FixtureBundle bundle({
      {"resources.json", R"({"scripts": ["loop.js"], "fonts": {}})"},
      {"loop.js", "function quickLookRender(text, messages, image, proceed) { for (;;) {} }"},
      {"preview.css", ""},
  });
  testing_support::TemporaryDirectory home;
  testing_support::TemporaryDirectory notes;
  testing_support::writeFile(notes / "note.md", "# Note\n");

  auto run = preview_process::runPreview(bundle.executable(), (notes / "note.md").string(),
                                         preview_process::environmentWith(home.path(), {"LANG=de_DE.UTF-8"}),
                                         std::chrono::seconds(60));

  const auto messages = nlohmann::json::parse(testing_support::readFile(bundle.preview() / "languages.json"))
                            .at("de")
                            .get<PreviewRenderer::Messages>();
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.html, PreviewProvider::notice("timeout", messages).html);
  // The answer comes when the timeout fires, not before, and the looping render
  // does not keep the process alive afterwards.
  EXPECT_GE(run.elapsed, PreviewProvider::timeout);
  EXPECT_LT(run.elapsed, PreviewProvider::timeout + std::chrono::seconds(10));
}

}  // namespace
