#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/preview_file_error.h"
#include "extension/cancellation_error.h"
#include "extension/preview_provider.h"
#include "extension/renderer_queue.h"

#include <asio/post.hpp>

using namespace std::chrono_literals;

namespace {

// A render stand-in whose behaviour each test scripts per document path, and which
// counts how often each document was rendered.
class FakeRenderer {
 public:
  // Renders left running by an earlier test would delay this test's renders past
  // their timeouts: start from an idle queue.
  FakeRenderer() {
    std::promise<void> idle;
    asio::post(rendererQueue().executor(), [&idle] { idle.set_value(); });
    idle.get_future().wait();
  }

  using Script = std::function<PreviewContent(const PreviewCancellationPtr&)>;

  void on(const std::string& path, Script script) {
    std::lock_guard guard(lock_);
    scripts_[path] = std::move(script);
  }
  int calls(const std::string& path) {
    std::lock_guard guard(lock_);
    return calls_[path];
  }

  using Notice = std::function<PreviewContent(std::string_view, const PreviewRenderer::Messages&)>;
  PreviewProvider provider(std::chrono::milliseconds timeout, Notice notice = PreviewProvider::notice) {
    return PreviewProvider(services(timeout, std::move(notice)));
  }
  // The same provider's services, for a test to change some before use.
  PreviewProvider::Services services(std::chrono::milliseconds timeout, Notice notice = PreviewProvider::notice) {
    PreviewProvider::Services services;
    services.resourceDirectory = [] { return std::optional<std::filesystem::path>("/nonexistent-resources"); };
    services.render = [this](const PreviewRenderer&, const PreviewUrl& url, const PreviewCancellationPtr& token) {
      Script script;
      {
        std::lock_guard guard(lock_);
        ++calls_[url.path()];
        script = scripts_[url.path()];
      }
      return script(token);
    };
    services.notice = std::move(notice);
    services.timeout = timeout;
    return services;
  }

 private:
  std::mutex lock_;
  std::map<std::string, Script> scripts_;
  std::map<std::string, int> calls_;
};

PreviewFileRequest requestFor(const std::string& path) { return PreviewFileRequest{PreviewUrl::fromPath(path)}; }

std::string pageText(PreviewReply reply) {
  Bytes data = reply.createData();
  return std::string(data.begin(), data.end());
}

std::string noticeText(std::string_view key) { return PreviewProvider::notice(key, {}).html; }

PreviewContent content(std::string html) { return PreviewContent{std::move(html), {}}; }

void waitUntilCancelled(const PreviewCancellationPtr& token) {
  while (!token->isCancelled()) std::this_thread::sleep_for(1ms);
}

// Bounded, so that a broken provider fails the test instead of hanging it.
void waitFor(const std::atomic<bool>& flag) {
  for (int i = 0; i < 5000 && !flag; ++i) std::this_thread::sleep_for(1ms);
}

}  // namespace

TEST(PreviewProvider, RenderErrorsBecomeTheirNotices) {
  struct Case {
    std::function<void()> fail;
    std::string_view key;
  };
  const Case cases[] = {
      {[] { throw PreviewFileError(PreviewFileError::unavailable); }, "file"},
      {[] { throw PreviewFileError(PreviewFileError::limit); }, "limit"},
      {[] { throw PreviewFileError(PreviewFileError::encoding); }, "encoding"},
      {[] { throw std::runtime_error("script"); }, "failed"},
  };
  FakeRenderer fake;
  auto provider = fake.provider(10s);
  for (const auto& c : cases) {
    fake.on("/notes/a.md", [&](const PreviewCancellationPtr&) -> PreviewContent {
      c.fail();
      return {};
    });
    EXPECT_EQ(pageText(provider.providePreview(requestFor("/notes/a.md"))), noticeText(c.key)) << c.key;
  }
}

TEST(PreviewProvider, SuccessfulRenderIsTheReply) {
  FakeRenderer fake;
  fake.on("/notes/a.md", [](const PreviewCancellationPtr&) { return content("<p>rendered</p>"); });
  EXPECT_EQ(pageText(fake.provider(10s).providePreview(requestFor("/notes/a.md"))), "<p>rendered</p>");
}

TEST(PreviewProvider, MissingResourceDirectoryFailsWithoutAPage) {
  PreviewProvider::Services services;
  services.resourceDirectory = [] { return std::optional<std::filesystem::path>(); };
  std::atomic<int> renders = 0;
  services.render = [&](auto&&...) {
    ++renders;
    return content("never");
  };
  services.notice = PreviewProvider::notice;
  try {
    PreviewProvider(services).providePreview(requestFor("/notes/a.md"));
    FAIL() << "expected a failure";
  } catch (const PreviewFileError& error) {
    EXPECT_EQ(error.kind(), PreviewFileError::unavailable);
  }
  EXPECT_EQ(renders, 0);
}

TEST(PreviewProvider, RenderCompletingAfterTheTimeoutIsDiscarded) {
  FakeRenderer fake;
  fake.on("/notes/slow.md", [](const PreviewCancellationPtr& token) {
    waitUntilCancelled(token);
    std::this_thread::sleep_for(50ms);
    return content("late");
  });
  EXPECT_EQ(pageText(fake.provider(50ms).providePreview(requestFor("/notes/slow.md"))), noticeText("timeout"));
}

TEST(PreviewProvider, RenderFailingBecauseOfTheTimeoutStillGetsTheTimeoutNotice) {
  FakeRenderer fake;
  std::atomic<bool> renderFailed = false;
  fake.on("/notes/slow.md", [&](const PreviewCancellationPtr& token) -> PreviewContent {
    waitUntilCancelled(token);
    renderFailed = true;
    token->check();  // fails with unavailable, which alone would read as "file"
    return {};
  });
  // Hold the timeout's own notice back until the render job has run its error
  // path, so that the render job would answer first if it answered at all.
  auto provider = fake.provider(50ms, [&](std::string_view key, const PreviewRenderer::Messages& messages) {
    if (key == "timeout") {
      waitFor(renderFailed);
      std::this_thread::sleep_for(50ms);
    }
    return PreviewProvider::notice(key, messages);
  });
  EXPECT_EQ(pageText(provider.providePreview(requestFor("/notes/slow.md"))), noticeText("timeout"));
  EXPECT_TRUE(renderFailed);
}

TEST(PreviewProvider, RenderFinishingBetweenTheTimeoutsCancelAndItsFinishWins) {
  std::atomic<bool> renderReturned = false;
  FakeRenderer fake;
  fake.on("/notes/a.md", [&](const PreviewCancellationPtr& token) {
    waitUntilCancelled(token);
    renderReturned = true;
    return content("<p>just in time</p>");
  });
  // The timeout job has raised the cancellation; hold its notice back until the
  // render has returned (its finish follows immediately).
  auto provider = fake.provider(50ms, [&](std::string_view key, const PreviewRenderer::Messages& messages) {
    if (key == "timeout") {
      waitFor(renderReturned);
      std::this_thread::sleep_for(50ms);
    }
    return PreviewProvider::notice(key, messages);
  });
  EXPECT_EQ(pageText(provider.providePreview(requestFor("/notes/a.md"))), "<p>just in time</p>");
  EXPECT_TRUE(renderReturned);
}

TEST(PreviewProvider, RequestQueuedBehindALongRenderTimesOutAndIsNeverRendered) {
  FakeRenderer fake;
  std::promise<void> blockerStarted;
  fake.on("/notes/long.md", [&](const PreviewCancellationPtr&) {
    blockerStarted.set_value();
    std::this_thread::sleep_for(400ms);
    return content("long");
  });
  fake.on("/notes/queued.md", [](const PreviewCancellationPtr&) { return content("queued"); });
  auto longProvider = fake.provider(10s);
  auto shortProvider = fake.provider(100ms);

  auto first = std::async(std::launch::async, [&] { return pageText(longProvider.providePreview(requestFor("/notes/long.md"))); });
  blockerStarted.get_future().wait();
  EXPECT_EQ(pageText(shortProvider.providePreview(requestFor("/notes/queued.md"))), noticeText("timeout"));
  EXPECT_EQ(first.get(), "long");
  // The queued render job has run by now (the queue is serial and the long one is
  // done); it found the cancellation raised and did not render.
  fake.on("/notes/long2.md", [](const PreviewCancellationPtr&) { return content("after"); });
  auto drained = std::async(std::launch::async, [&] { return pageText(longProvider.providePreview(requestFor("/notes/long2.md"))); });
  EXPECT_EQ(drained.get(), "after");
  EXPECT_EQ(fake.calls("/notes/queued.md"), 0);
}

TEST(PreviewProvider, TaskCancelledBeforeTheRequestFailsWithCancellation) {
  FakeRenderer fake;
  fake.on("/notes/a.md", [](const PreviewCancellationPtr&) { return content("rendered"); });
  std::stop_source task;
  task.request_stop();
  EXPECT_THROW(fake.provider(10s).providePreview(requestFor("/notes/a.md"), task.get_token()), CancellationError);
}

TEST(PreviewProvider, TaskCancelledWhileWaitingFailsAndStopsTheRender) {
  FakeRenderer fake;
  std::promise<void> started;
  std::atomic<bool> sawCancellation = false;
  fake.on("/notes/a.md", [&](const PreviewCancellationPtr& token) {
    started.set_value();
    waitUntilCancelled(token);
    sawCancellation = true;
    return content("rendered");
  });
  std::stop_source task;
  auto provider = fake.provider(10s);
  auto call = std::async(std::launch::async, [&] { return provider.providePreview(requestFor("/notes/a.md"), task.get_token()); });
  started.get_future().wait();
  task.request_stop();
  EXPECT_THROW(call.get(), CancellationError);
  for (int i = 0; i < 1000 && !sawCancellation; ++i) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(sawCancellation);
}

TEST(PreviewProvider, CompletionHandlerEntryReportsErrorsAsPlatformCodes) {
  PreviewProvider::Services services;
  services.resourceDirectory = [] { return std::optional<std::filesystem::path>(); };
  services.render = [](auto&&...) { return content("never"); };
  services.notice = PreviewProvider::notice;
  std::promise<std::pair<bool, std::error_code>> done;
  PreviewProvider(services).providePreview(requestFor("/notes/a.md"),
                                           [&](std::optional<PreviewReply> reply, std::error_code error) {
                                             done.set_value({reply.has_value(), error});
                                           });
  auto [hasReply, error] = done.get_future().get();
  EXPECT_FALSE(hasReply);
  EXPECT_EQ(error.value(), 0);
  EXPECT_STREQ(error.category().name(), "ZarnokQuickLook.PreviewFileError");
}

namespace {

// What the completion-handler entry handed over, once its task has ended.
struct Completion {
  int calls = 0;
  std::optional<PreviewReply> reply;
  std::error_code error;
  bool taskEnded = false;
};

// Calls the entry and waits until its task is gone. The completion is destroyed
// with the task, and with it the one record of what it was handed, whose
// destructor reports back: after that no further call can come. `first` runs
// inside the first call.
Completion callEntry(const PreviewProvider& provider, std::function<void()> first = [] {}) {
  struct Record {
    Completion completion;
    std::promise<Completion> gone;
    ~Record() { gone.set_value(std::move(completion)); }
  };
  auto record = std::make_shared<Record>();
  auto gone = record->gone.get_future();
  auto completion = [record = std::move(record), first](std::optional<PreviewReply> reply, std::error_code error) {
    if (++record->completion.calls > 1) return;
    record->completion.reply = std::move(reply);
    record->completion.error = error;
    first();
  };
  provider.providePreview(requestFor("/notes/a.md"), std::move(completion));
  if (gone.wait_for(5s) != std::future_status::ready) return Completion{};
  Completion result = gone.get();
  result.taskEnded = true;
  return result;
}

}  // namespace

TEST(PreviewProvider, CompletionHandlerEntryHandsOverTheReplyOrTheError) {
  struct Case {
    const char* name;
    std::function<std::optional<std::filesystem::path>()> resourceDirectory;
    std::optional<std::string> page;  // the reply's page, or no reply
    std::error_code error;
  };
  using Directory = std::optional<std::filesystem::path>;
  const Case cases[] = {
      {"rendered", [] { return Directory("/nonexistent-resources"); }, "<p>rendered</p>", {}},
      // The entry never cancels its task; the cancellation error can still come
      // from below, and must be handed over as a cancellation.
      {"cancelled", []() -> Directory { throw CancellationError(); }, std::nullopt,
       std::make_error_code(std::errc::operation_canceled)},
      {"no resource directory", [] { return Directory(); }, std::nullopt,
       makeErrorCode(PreviewFileError(PreviewFileError::unavailable))},
  };
  for (const auto& c : cases) {
    PreviewProvider::Services services;
    services.resourceDirectory = c.resourceDirectory;
    services.render = [](auto&&...) { return content("<p>rendered</p>"); };
    services.notice = PreviewProvider::notice;
    Completion completion = callEntry(PreviewProvider(services));
    ASSERT_TRUE(completion.taskEnded) << c.name;
    EXPECT_EQ(completion.calls, 1) << c.name;
    EXPECT_EQ(completion.reply.has_value(), c.page.has_value()) << c.name;
    if (completion.reply && c.page) {
      EXPECT_EQ(pageText(*completion.reply), *c.page) << c.name;
    }
    EXPECT_EQ(completion.error, c.error) << c.name << ": " << completion.error.message();
  }
}

TEST(PreviewProvider, CompletionHandlerEntryCallsItsCompletionOnceEvenWhenItThrows) {
  FakeRenderer fake;
  fake.on("/notes/a.md", [](const PreviewCancellationPtr&) { return content("rendered"); });
  Completion completion = callEntry(fake.provider(10s), [] { throw std::runtime_error("previewer"); });
  ASSERT_TRUE(completion.taskEnded);
  EXPECT_EQ(completion.calls, 1);
  EXPECT_TRUE(completion.reply.has_value());
  EXPECT_FALSE(completion.error);
}

TEST(PreviewProvider, TaskCancelledAfterTheOutcomeArrivedFailsWithCancellation) {
  // The outcome is a rendered page and the cancellation callback is already
  // gone when the task is cancelled: only the look at the task after the wait
  // can still refuse the reply.
  FakeRenderer fake;
  fake.on("/notes/a.md", [](const PreviewCancellationPtr&) { return content("rendered"); });
  for (bool cancelled : {false, true}) {
    std::stop_source task;
    PreviewProvider::Services services = fake.services(10s);
    services.outcomeArrived = [&] {
      if (cancelled) task.request_stop();
    };
    PreviewProvider provider(services);
    if (cancelled) {
      EXPECT_THROW(provider.providePreview(requestFor("/notes/a.md"), task.get_token()), CancellationError);
    } else {
      EXPECT_EQ(pageText(provider.providePreview(requestFor("/notes/a.md"), task.get_token())), "rendered");
    }
  }
}
