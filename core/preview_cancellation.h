#pragma once

#include <memory>
#include <mutex>

// Cancellation token of one preview request. Shared (by std::shared_ptr) between
// the request, its render job, the timeout and the script callbacks; once cancelled
// it stays cancelled. Thread-safe: the mutex guards only the flag and is held for a
// single load or store, so check() never blocks behind other work.
class PreviewCancellation {
 public:
  PreviewCancellation() = default;
  PreviewCancellation(const PreviewCancellation&) = delete;
  PreviewCancellation& operator=(const PreviewCancellation&) = delete;

  // Raises the flag for good. Idempotent; any thread.
  void cancel() noexcept;

  // Throws PreviewFileError(unavailable) once the flag is raised; any thread.
  void check() const;

  bool isCancelled() const noexcept;

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;  // guarded by lock_
};

using PreviewCancellationPtr = std::shared_ptr<PreviewCancellation>;

// A fresh token that nobody else holds, for callers that never cancel.
inline PreviewCancellationPtr makePreviewCancellation() {
  return std::make_shared<PreviewCancellation>();
}
