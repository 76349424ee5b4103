/*
 * Keeps a one-way flag behind a mutex; check() reads it through isCancelled(), so the lock is
 * already released when it throws.
 */
#include "core/preview_cancellation.h"

#include "core/preview_file_error.h"

void PreviewCancellation::cancel() noexcept {
  std::lock_guard guard(lock_);
  cancelled_ = true;
}

bool PreviewCancellation::isCancelled() const noexcept {
  std::lock_guard guard(lock_);
  return cancelled_;
}

void PreviewCancellation::check() const {
  if (isCancelled()) throw PreviewFileError(PreviewFileError::unavailable);
}
