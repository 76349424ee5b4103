/*
 * Checks that a request hands one outcome to one waiter, whichever side comes first. A finish
 * before the wait is stored, one after it resumes the waiter, and later finishes are ignored. The
 * future is taken from the continuation before wait() moves it away.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/preview_file_error.h"
#include "extension/preview_request.h"

namespace {

std::shared_ptr<const PreviewContent> page(std::string html) {
  return std::make_shared<const PreviewContent>(PreviewContent{std::move(html), {}});
}

std::string htmlOf(const PreviewOutcome& outcome) {
  return std::get<std::shared_ptr<const PreviewContent>>(outcome)->html;
}

}  // namespace

TEST(PreviewRequest, FinishBeforeWaitResumesAtOnceWithTheStoredOutcome) {
  PreviewRequest request;
  request.finish(page("first"));
  PreviewContinuation handle;
  auto outcome = handle.future();
  request.wait(std::move(handle));
  // A timeout of zero does not block, so the outcome must already be there when wait() returns.
  ASSERT_EQ(outcome.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  EXPECT_EQ(htmlOf(outcome.get()), "first");
}

TEST(PreviewRequest, FirstFinishWinsWhateverComesLater) {
  struct Case {
    const char* name;
    bool waitFirst;
  };
  // The same three finishes run once with the waiter in place and once with the outcome stored
  // first.
  for (auto c : {Case{"waiting", true}, Case{"pending", false}}) {
    PreviewRequest request;
    PreviewContinuation handle;
    auto outcome = handle.future();
    if (c.waitFirst) request.wait(std::move(handle));
    request.finish(page("content"));
    request.finish(std::make_exception_ptr(std::runtime_error("late failure")));
    request.finish(page("late content"));
    if (!c.waitFirst) request.wait(std::move(handle));
    EXPECT_EQ(htmlOf(outcome.get()), "content") << c.name;
  }
}

TEST(PreviewRequest, ConcurrentFinishesResumeTheWaiterExactlyOnce) {
  // Repeated because the order of the three threads varies from round to round. An exception
  // leaving a thread function ends the process, so a second resume cannot go unnoticed.
  for (int round = 0; round < 200; ++round) {
    PreviewRequest request;
    PreviewContinuation handle;
    auto outcome = handle.future();
    std::thread waiter([&] { request.wait(std::move(handle)); });
    std::thread a([&] { request.finish(page("a")); });
    std::thread b([&] { request.finish(std::make_exception_ptr(PreviewFileError(PreviewFileError::limit))); });
    waiter.join();
    a.join();
    b.join();
    // A second resume would throw promise_already_satisfied inside finish or wait.
    PreviewOutcome result = outcome.get();
    // Either finish may win, so both outcomes are accepted.
    EXPECT_TRUE(std::holds_alternative<std::exception_ptr>(result) || htmlOf(result) == "a");
  }
}
