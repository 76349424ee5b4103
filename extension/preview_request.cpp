/*
 * Passes one outcome from the first finisher to one waiting call, whichever side arrives first:
 * the early one leaves its handle or result under the lock for the other to pick up.
 */
#include "extension/preview_request.h"

void PreviewRequest::wait(PreviewContinuation handle) {
  std::optional<PreviewOutcome> finished;
  {
    std::lock_guard guard(lock_);
    if (!result_) {
      continuation_.emplace(std::move(handle));
      return;
    }
    finished = *result_;
  }
  handle.resume(std::move(*finished));
}

void PreviewRequest::finish(PreviewOutcome outcome) {
  std::optional<PreviewContinuation> waiting;
  {
    std::lock_guard guard(lock_);
    if (result_) return;
    // Taking the handle out under the lock leaves it to one thread; a promise set twice throws.
    waiting.swap(continuation_);
    result_ = outcome;
  }
  if (waiting) waiting->resume(std::move(outcome));
}

void PreviewRequest::cancel() noexcept {
  // Raised before the attempt is looked at: an attempt that begins meanwhile sees it.
  cancellation->cancel();
  std::lock_guard guard(lock_);
  if (attempt_) attempt_->cancel();
}

void PreviewRequest::attempt(PreviewCancellationPtr attempt) {
  std::lock_guard guard(lock_);
  attempt_ = std::move(attempt);
  if (attempt_ && cancellation->isCancelled()) attempt_->cancel();
}
