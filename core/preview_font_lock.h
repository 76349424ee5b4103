#pragma once

#include <chrono>

#include "core/preview_cancellation.h"

// The system calls of the snapshot lock, behind an interface so that tests can
// count attempts and pauses and script the results.
class PreviewFontLockCalls {
 public:
  virtual ~PreviewFontLockCalls() = default;
  // flock(2) on `fd`: 0 when it succeeded, otherwise its error number.
  virtual int flock(int fd, int operation) noexcept = 0;
  virtual void pause(std::chrono::microseconds duration) noexcept = 0;
};

namespace PreviewFonts {
// PreviewFonts::lock with the given system calls.
void lock(int fd, int operation, const PreviewCancellation& cancellation,
          PreviewFontLockCalls& calls);
}  // namespace PreviewFonts

// Owns a held snapshot lock on a descriptor it does not own, and releases it
// (LOCK_UN) on destruction; destroy it before the descriptor is closed.
class PreviewFontLockGuard {
 public:
  explicit PreviewFontLockGuard(int fd) noexcept : fd_(fd) {}
  PreviewFontLockGuard(const PreviewFontLockGuard&) = delete;
  PreviewFontLockGuard& operator=(const PreviewFontLockGuard&) = delete;
  ~PreviewFontLockGuard();

 private:
  int fd_;
};
