#pragma once

#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "core/preview_cancellation.h"
#include "extension/preview_content.h"

// The one outcome of a request: the page, or the error the request call fails with.
using PreviewOutcome = std::variant<std::shared_ptr<const PreviewContent>, std::exception_ptr>;

// One-shot resumption handle of a waiting request call. Resuming it hands the
// outcome to the thread blocked in `await`; it is resumed at most once.
class PreviewContinuation {
 public:
  PreviewContinuation() = default;
  PreviewContinuation(PreviewContinuation&&) = default;
  PreviewContinuation& operator=(PreviewContinuation&&) = default;

  std::future<PreviewOutcome> future() { return promise_.get_future(); }
  void resume(PreviewOutcome outcome) { promise_.set_value(std::move(outcome)); }

 private:
  std::promise<PreviewOutcome> promise_;
};

// The state of one preview request, shared (std::shared_ptr) by the waiting call,
// the timeout job, the render job and the cancellation callback. The first
// `finish` wins; later outcomes are discarded. `lock_` guards `continuation_`,
// `result_` and `attempt_` only and is never held while a continuation is resumed.
class PreviewRequest {
 public:
  PreviewRequest() : cancellation(makePreviewCancellation()) {}

  const PreviewCancellationPtr cancellation;

  // Raises `cancellation`, and the cancellation of the render attempt that runs,
  // if any. Any thread.
  void cancel() noexcept;

  // A render of the request that can be ended by something other than the request
  // (the renderer queue interrupting work done ahead) sees a cancellation of its
  // own: from now until the next call, `cancel` raises `attempt` as well, and
  // raises it at once when the request is already cancelled. nullptr ends that.
  // Any thread.
  void attempt(PreviewCancellationPtr attempt);

  // Parks `handle` until the first outcome, or resumes it at once when the request
  // is already finished. Any thread; call once.
  void wait(PreviewContinuation handle);

  // Records `outcome` unless the request is already finished. Any thread, any
  // number of times.
  void finish(PreviewOutcome outcome);

 private:
  std::mutex lock_;
  std::optional<PreviewContinuation> continuation_;  // guarded by lock_
  std::optional<PreviewOutcome> result_;             // guarded by lock_
  PreviewCancellationPtr attempt_;                   // guarded by lock_
};
