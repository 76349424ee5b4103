/*
 * Takes a flock lock by polling: each attempt is non-blocking, with a cancellation check before it
 * and a pause after a miss, so the wait is bounded by lockAttempts and a cancel is noticed at the
 * next attempt. Giving up is reported as PreviewFileError(unavailable).
 */
#include "core/preview_font_lock.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "core/preview_file_error.h"
#include "core/preview_fonts.h"

namespace {

class SystemLockCalls final : public PreviewFontLockCalls {
 public:
  int flock(int fd, int operation) noexcept override {
    return ::flock(fd, operation) == 0 ? 0 : errno;
  }
  void pause(std::chrono::microseconds duration) noexcept override {
    ::usleep(static_cast<useconds_t>(duration.count()));
  }
};

}  // namespace

void PreviewFonts::lock(int fd, int operation, const PreviewCancellation& cancellation,
                        PreviewFontLockCalls& calls) {
  const int mode = operation | LOCK_NB;
  for (int attempt = 0; attempt < lockAttempts; ++attempt) {
    cancellation.check();
    int error = calls.flock(fd, mode);
    if (error == 0) return;
    // Only a lock held elsewhere or an interrupted call can succeed on a later try; another error,
    // such as EBADF, ends the loop at once.
    if (error != EWOULDBLOCK && error != EINTR) break;
    calls.pause(std::chrono::microseconds(lockPauseMicroseconds));
  }
  throw PreviewFileError(PreviewFileError::unavailable);
}

void PreviewFonts::lock(int fd, int operation, const PreviewCancellation& cancellation) {
  SystemLockCalls calls;
  lock(fd, operation, cancellation, calls);
}

PreviewFontLockGuard::~PreviewFontLockGuard() { ::flock(fd_, LOCK_UN); }
