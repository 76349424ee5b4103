// The provider with the real renderer queue and engine: runaway scripts stopped,
// preparation ahead, the queue's own thread.
#include <gtest/gtest.h>
#include <pthread.h>

#include <asio/post.hpp>
#include <future>
#include <regex>
#include <string>
#include <thread>

#include "extension/preview_provider.h"
#include "extension/renderer_queue.h"
#include "tests/extension/preview_renderer_fixture.h"

using namespace std::chrono_literals;

namespace {

using testing_support::writeFile;

// Shows how many renders its context has seen; a note reading "spin" never returns.
const RenderFixture::Script countingScript{"render.js",
                                           "var renders = 0;"
                                           "function quickLookRender(text) {"
                                           "  renders++;"
                                           "  if (text.includes('spin')) for (;;) {}"
                                           "  return {html: text.trim() + ':' + renders, warning: ''};"
                                           "}"};

// A provider over `fixture`'s resources with the real render on the real queue.
PreviewProvider providerFor(const RenderFixture& fixture, std::chrono::milliseconds timeout) {
  PreviewProvider::Services services;
  services.resourceDirectory = [directory = fixture.root().parent_path()] {
    return std::optional<std::filesystem::path>(directory);
  };
  services.render = [](const PreviewRenderer& renderer, const PreviewUrl& document,
                       const PreviewCancellationPtr& cancellation) {
    return renderer.render(document, cancellation, rendererQueue().engine());
  };
  services.notice = PreviewProvider::notice;
  services.timeout = timeout;
  return PreviewProvider(services);
}

std::string pageText(PreviewReply reply) {
  Bytes data = reply.createData();
  return std::string(data.begin(), data.end());
}

std::string bodyOf(const std::string& page) {
  const std::string opening = "<article class=\"quorel-reset\">";
  std::size_t start = page.find(opening);
  if (start == std::string::npos) return page;
  start += opening.size();
  return page.substr(start, page.find("</article>") - start);
}

// Runs `read` on the queue, after everything submitted before it.
template <typename Read>
auto onTheQueue(Read read) {
  std::promise<decltype(read())> result;
  asio::post(rendererQueue().executor(), [&] { result.set_value(read()); });
  return result.get_future().get();
}

}  // namespace

TEST(RendererQueueTest, JobsRunOneAfterAnotherOnAThreadNamedByTheLabel) {
  EXPECT_TRUE(
      std::regex_match(std::string(RendererQueue::label), std::regex(R"([a-z0-9-]+(\.[a-z0-9-]+)+)")));
  auto threadOfAJob = [] {
    return onTheQueue([] {
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      return std::make_pair(std::this_thread::get_id(), std::string(name));
    });
  };
  auto [first, name] = threadOfAJob();
  auto [second, again] = threadOfAJob();
  EXPECT_EQ(first, second);
  EXPECT_NE(first, std::this_thread::get_id());
  EXPECT_EQ(name, std::string(RendererQueue::label.substr(0, 15)));
}

TEST(PreviewProviderEngine, ARunawayScriptIsStoppedAtItsTimeoutAndTheNextRequestGetsItsPage) {
  RenderFixture fixture({countingScript});
  const std::filesystem::path spinning = fixture.document().parent_path() / "spin.md";
  writeFile(spinning, "spin");
  writeFile(fixture.document(), "fine");
  PreviewProvider provider = providerFor(fixture, 1500ms);

  auto runaway = std::async(std::launch::async, [&] {
    return pageText(provider.providePreview(PreviewFileRequest{PreviewUrl::fromPath(spinning.string())}));
  });
  std::this_thread::sleep_for(500ms);
  // Waits on the queue behind the runaway render, with its own deadline a second
  // after the runaway one's.
  const std::string next = pageText(
      provider.providePreview(PreviewFileRequest{PreviewUrl::fromPath(fixture.document().string())}));

  EXPECT_EQ(runaway.get(), PreviewProvider::notice("timeout", {}).html);
  EXPECT_EQ(bodyOf(next), "fine:1");
}

TEST(PreviewProviderEngine, KeptWarmTheQueuePreparesTheNextRenderWhileIdle) {
  RenderFixture fixture({countingScript});
  writeFile(fixture.root() / RenderEngine::warmUpNoteFileName, "# warm\n## up\n");
  writeFile(fixture.document(), "note");
  PreviewProvider provider = providerFor(fixture, 10s);
  auto preview = [&] {
    return bodyOf(pageText(
        provider.providePreview(PreviewFileRequest{PreviewUrl::fromPath(fixture.document().string())})));
  };

  provider.keepWarm();
  EXPECT_TRUE(onTheQueue([&] { return rendererQueue().engine().prepared(fixture.root()); }));
  EXPECT_EQ(preview(), "note:3");  // in the prepared context, after the two warm-up sections
  // Prepared again once the queue was idle, for the next note.
  EXPECT_TRUE(onTheQueue([&] { return rendererQueue().engine().prepared(fixture.root()); }));
  EXPECT_EQ(preview(), "note:3");
}

TEST(PreviewProviderEngine,
     KeptWarmTheQueueLetsGoOfWhatItPreparedWhenLongIdleAndPreparesAgainAfterTheNextNote) {
  RenderFixture fixture({countingScript});
  writeFile(fixture.root() / RenderEngine::warmUpNoteFileName, "# warm\n## up\n");
  writeFile(fixture.document(), "note");
  PreviewProvider provider = providerFor(fixture, 10s);
  auto prepared = [&] {
    return onTheQueue([&] { return rendererQueue().engine().prepared(fixture.root()); });
  };

  rendererQueue().keepWarm(fixture.root(), 200ms);
  EXPECT_TRUE(prepared());
  // Let go of once the queue has been idle that long (looked at every 50 ms, at most a minute).
  bool released = false;
  for (int look = 0; look < 1200 && !released; ++look) {
    released = !prepared();
    if (!released) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(released);

  // The next note renders in a new context, and the queue prepares one again after it.
  auto preview = [&] {
    return bodyOf(pageText(
        provider.providePreview(PreviewFileRequest{PreviewUrl::fromPath(fixture.document().string())})));
  };
  EXPECT_EQ(preview(), "note:1");
  EXPECT_TRUE(prepared());
  rendererQueue().keepWarm(fixture.root(), RendererQueue::releaseAfter);
}
