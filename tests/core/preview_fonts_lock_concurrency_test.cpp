/*
 * Checks how PreviewFonts::lock retries a busy flock, when it gives up, and that real locks are
 * taken and released. Scripted calls stand in for flock and for the pause, which lets the retry
 * counts be checked without waiting. The other tests lock real directories, with a second open of
 * the same directory or a forked child as the rival. A rival in the same process works because
 * flock locks belong to an open file description, so two separate opens conflict as two processes
 * would.
 */
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <optional>

#include "core/preview_file_error.h"
#include "core/preview_font_lock.h"
#include "core/preview_fonts.h"
#include "platform/unique_fd.h"
#include "tests/support/test_support.h"

using testing_support::TemporaryDirectory;

namespace {

// Answers flock from a script (the last answer repeats) and records every call.
class ScriptedLockCalls final : public PreviewFontLockCalls {
 public:
  // The script must not be empty, because flock reads its front. The token is not owned and has to
  // outlive this object.
  ScriptedLockCalls(std::deque<int> answers, PreviewCancellation* cancelAtPause = nullptr,
                    int pausesBeforeCancel = 0)
      : answers_(std::move(answers)), cancel_(cancelAtPause), pausesBeforeCancel_(pausesBeforeCancel) {}

  // Answers with 0 for a taken lock or with the errno value itself, not with -1 and errno set. A
  // script of just EWOULDBLOCK therefore means busy for ever.
  int flock(int fd, int operation) noexcept override {
    ++flocks;
    operations.push_back(operation);
    int answer = answers_.front();
    if (answers_.size() > 1) answers_.pop_front();
    return answer;
  }
  void pause(std::chrono::microseconds duration) noexcept override {
    ++pauses;
    paused += duration;
    // Does not sleep, so a test of 300 pauses ends at once. The token is cancelled at exactly the
    // pause with the given number.
    if (cancel_ && pauses == pausesBeforeCancel_) cancel_->cancel();
  }

  int flocks = 0;
  int pauses = 0;
  std::chrono::microseconds paused{0};
  std::vector<int> operations;

 private:
  std::deque<int> answers_;
  PreviewCancellation* cancel_;
  int pausesBeforeCancel_;
};

std::optional<PreviewFileError::Case> lockFailure(int fd, int operation, const PreviewCancellation& token,
                                                  PreviewFontLockCalls& calls) {
  try {
    PreviewFonts::lock(fd, operation, token, calls);
    return std::nullopt;
  } catch (const PreviewFileError& error) {
    return error.kind();
  }
}

// Leaves out the scripted calls, so the real descriptor is locked.
std::optional<PreviewFileError::Case> lockFailure(int fd, int operation, const PreviewCancellation& token) {
  try {
    PreviewFonts::lock(fd, operation, token);
    return std::nullopt;
  } catch (const PreviewFileError& error) {
    return error.kind();
  }
}

UniqueFd openDirectory(const std::filesystem::path& path) {
  return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Whether another open file description of `path` can take the exclusive lock now.
bool exclusiveLockIsFree(const std::filesystem::path& path) {
  // Needs an open of its own: a duplicated descriptor would share the lock and never conflict with
  // it.
  UniqueFd other = openDirectory(path);
  if (::flock(other.get(), LOCK_EX | LOCK_NB) != 0) return false;
  ::flock(other.get(), LOCK_UN);
  return true;
}

// A child process that holds the exclusive lock on `path` from before it returns
// until `holdMicroseconds` have passed or it is killed.
class LockHolder {
 public:
  LockHolder(const std::filesystem::path& path, useconds_t holdMicroseconds) {
    int ready[2];
    if (::pipe(ready) != 0) throw std::runtime_error("pipe");
    UniqueFd readEnd(ready[0]), writeEnd(ready[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only async-signal-safe calls in the child.
      int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      char byte = 1;
      // The byte goes out after flock has succeeded, so once the parent has read it the lock is
      // held.
      if (::write(writeEnd.get(), &byte, 1) != 1) ::_exit(1);
      ::usleep(holdMicroseconds);
      ::_exit(0);
    }
    // The parent has to close its own write end before reading. If the child exits without
    // writing, the pipe then has no writer left and read returns 0; with this end open it would
    // block for ever.
    writeEnd.reset();
    char byte = 0;
    held_ = pid_ > 0 && ::read(readEnd.get(), &byte, 1) == 1;
  }
  ~LockHolder() {
    // After a failed fork pid_ is -1, and kill with -1 would signal every process the user may
    // signal.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  // A copy would kill and reap the same pid twice, the second time when the number may belong to
  // another process.
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool held() const { return held_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

std::deque<int> busyThenFree(std::size_t busy) {
  // With busy at 299, attempts 1 to 299 are refused and attempt 300 gets the 0.
  std::deque<int> answers(busy, EWOULDBLOCK);
  answers.push_back(0);
  return answers;
}

}  // namespace

TEST(PreviewFontsLock, AttemptsAndPauses) {
  struct Case {
    const char* name;
    std::deque<int> answers;
    std::optional<PreviewFileError::Case> failure;
    int flocks;
    int pauses;
  };
  // There are at most 300 attempts, and each busy or interrupted one is followed by a pause of
  // 10000 microseconds, 3 seconds in all. The pause also follows the last attempt, so a lock that
  // is never free costs 300 pauses, while one that is free on attempt 300 costs 299. The other
  // errors end the loop at once.
  const Case cases[] = {
      {"free at once", {0}, std::nullopt, 1, 0},
      {"free after 100 busy attempts", busyThenFree(100), std::nullopt, 101, 100},
      {"interrupted, then free", {EINTR, EINTR, 0}, std::nullopt, 3, 2},
      {"busy beyond every attempt", {EWOULDBLOCK}, PreviewFileError::unavailable, 300, 300},
      {"free on the last attempt", busyThenFree(299), std::nullopt, 300, 299},
      {"bad descriptor", {EBADF}, PreviewFileError::unavailable, 1, 0},
      {"busy, then no locks left", {EWOULDBLOCK, ENOLCK}, PreviewFileError::unavailable, 2, 1},
      {"invalid operation", {EINVAL}, PreviewFileError::unavailable, 1, 0},
  };
  for (const auto& c : cases) {
    ScriptedLockCalls calls(c.answers);
    EXPECT_EQ(lockFailure(7, LOCK_SH, PreviewCancellation(), calls), c.failure) << c.name;
    EXPECT_EQ(calls.flocks, c.flocks) << c.name;
    EXPECT_EQ(calls.pauses, c.pauses) << c.name;
    EXPECT_EQ(calls.paused, std::chrono::microseconds(10000) * c.pauses) << c.name;
  }
}

TEST(PreviewFontsLock, AddsTheNonBlockingFlag) {
  for (int operation : {LOCK_SH, LOCK_EX}) {
    ScriptedLockCalls calls({0});
    PreviewFonts::lock(3, operation, PreviewCancellation(), calls);
    // LOCK_NB keeps a single flock from blocking; without it neither the attempt limit nor a
    // cancellation could take effect.
    EXPECT_EQ(calls.operations, std::vector<int>{operation | LOCK_NB});
  }
}

TEST(PreviewFontsLock, CancellationStopsTheAttempts) {
  PreviewCancellation cancelled;
  cancelled.cancel();
  ScriptedLockCalls never({0});
  EXPECT_EQ(lockFailure(3, LOCK_EX, cancelled, never), PreviewFileError::unavailable);
  // The token is looked at before the first attempt, so even a free lock is not tried.
  EXPECT_EQ(never.flocks, 0);

  PreviewCancellation token;
  // The fifth pause cancels the token, and the check before a sixth attempt ends the loop.
  ScriptedLockCalls busy({EWOULDBLOCK}, &token, 5);
  EXPECT_EQ(lockFailure(3, LOCK_EX, token, busy), PreviewFileError::unavailable);
  EXPECT_EQ(busy.flocks, 5);
  EXPECT_EQ(busy.pauses, 5);
}

TEST(PreviewFontsLock, FreeLockIsTakenAndHeld) {
  TemporaryDirectory dir;
  UniqueFd fd = openDirectory(dir.path());
  ASSERT_TRUE(fd);
  EXPECT_EQ(lockFailure(fd.get(), LOCK_EX, PreviewCancellation()), std::nullopt);
  EXPECT_FALSE(exclusiveLockIsFree(dir.path()));
  {
    // The descriptor stays open after this block, so it is the guard, not a close, that frees the
    // lock.
    PreviewFontLockGuard release(fd.get());
  }
  EXPECT_TRUE(exclusiveLockIsFree(dir.path()));
}

TEST(PreviewFontsLock, SharedLocksCoexist) {
  TemporaryDirectory dir;
  UniqueFd first = openDirectory(dir.path()), second = openDirectory(dir.path());
  EXPECT_EQ(lockFailure(first.get(), LOCK_SH, PreviewCancellation()), std::nullopt);
  EXPECT_EQ(lockFailure(second.get(), LOCK_SH, PreviewCancellation()), std::nullopt);
  // Declared after the descriptors, so the guards are destroyed first and unlock while both are
  // still open.
  PreviewFontLockGuard releaseFirst(first.get()), releaseSecond(second.get());
  EXPECT_FALSE(exclusiveLockIsFree(dir.path()));
}

TEST(PreviewFontsLock, CancelledTokenLeavesTheLockUntaken) {
  TemporaryDirectory dir;
  UniqueFd fd = openDirectory(dir.path());
  PreviewCancellation cancelled;
  cancelled.cancel();
  EXPECT_EQ(lockFailure(fd.get(), LOCK_EX, cancelled), PreviewFileError::unavailable);
  EXPECT_TRUE(exclusiveLockIsFree(dir.path()));
}

TEST(PreviewFontsLock, BadDescriptorFails) {
  EXPECT_EQ(lockFailure(-1, LOCK_EX, PreviewCancellation()), PreviewFileError::unavailable);
  TemporaryDirectory dir;
  // The temporary closes its descriptor at the end of this statement. Nothing may open another
  // before the next call, or the number could be valid again.
  int closed = openDirectory(dir.path()).get();  // closed again at once
  EXPECT_EQ(lockFailure(closed, LOCK_SH, PreviewCancellation()), PreviewFileError::unavailable);
}

TEST(PreviewFontsLock, WaitsForAnotherProcessToRelease) {
  TemporaryDirectory dir;
  // One second is well inside the three that the attempts span, so a retry gets the lock.
  LockHolder holder(dir.path(), 1000000);  // about a second
  ASSERT_TRUE(holder.held());
  ASSERT_FALSE(exclusiveLockIsFree(dir.path()));
  UniqueFd fd = openDirectory(dir.path());
  EXPECT_EQ(lockFailure(fd.get(), LOCK_EX, PreviewCancellation()), std::nullopt);
  PreviewFontLockGuard release(fd.get());
}

TEST(PreviewFontsLock, GivesUpOnALockHeldPastTheAttempts) {
  TemporaryDirectory dir;
  // Thirty seconds is far past the attempts, so the child still holds the lock at the last check.
  LockHolder holder(dir.path(), 30000000);  // killed when the test ends
  ASSERT_TRUE(holder.held());
  UniqueFd fd = openDirectory(dir.path());
  EXPECT_EQ(lockFailure(fd.get(), LOCK_SH, PreviewCancellation()), PreviewFileError::unavailable);
  EXPECT_FALSE(exclusiveLockIsFree(dir.path()));
}
