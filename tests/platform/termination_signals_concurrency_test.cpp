#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "platform/termination_signals.h"
#include "platform/unique_fd.h"

using namespace std::chrono_literals;

namespace {

// A handler of the test's own, standing for whatever the process had before.
std::atomic<int> earlierHandlerCalls = 0;
extern "C" void earlierHandler(int) { earlierHandlerCalls.fetch_add(1); }

enum class Before { byDefault, ignored, ownHandler };

struct sigaction dispositionFor(Before before) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = before == Before::byDefault ? SIG_DFL : before == Before::ignored ? SIG_IGN : earlierHandler;
  return action;
}

void (*currentHandler(int number))(int) {
  struct sigaction now {};
  sigaction(number, nullptr, &now);
  return now.sa_handler;
}

// Sets a disposition for the test and puts back the one found at the start.
class Disposition {
 public:
  Disposition(int number, Before before) : number_(number) {
    const struct sigaction action = dispositionFor(before);
    sigaction(number, &action, &saved_);
  }
  ~Disposition() { sigaction(number_, &saved_, nullptr); }

 private:
  int number_;
  struct sigaction saved_ {};
};

// Counts the calls of the handler given to TerminationSignals.
class Calls {
 public:
  std::function<void()> handler() {
    return [this] {
      std::lock_guard guard(lock_);
      ++count_;
      changed_.notify_all();
    };
  }
  // Whether `count` calls have come within `allowed`.
  bool reach(int count, std::chrono::milliseconds allowed = 5s) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, allowed, [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard guard(lock_);
    return count_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int count_ = 0;
};

// Lowers the limit of open descriptors so that no new pipe can be made.
class NoRoomForAPipe {
 public:
  NoRoomForAPipe() {
    getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowestFree = ::dup(STDIN_FILENO);
    ::close(lowestFree);
    rlimit lowered = saved_;
    lowered.rlim_cur = static_cast<rlim_t>(lowestFree) + 1;  // room for one descriptor, a pipe needs two
    setrlimit(RLIMIT_NOFILE, &lowered);
  }
  ~NoRoomForAPipe() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  rlimit saved_{};
};

}  // namespace

TEST(TerminationSignals, CatchWhatWasCaughtOrDefaultKeepWhatWasIgnoredAndRestoreOnDestruction) {
  struct Case {
    const char* name;
    Before before;
    bool handled;  // whether the signal reaches the handler while the object lives
  };
  const Case cases[] = {{"default action", Before::byDefault, true},
                        {"a handler of its own", Before::ownHandler, true},
                        {"ignored, as under nohup", Before::ignored, false}};
  for (int number : {SIGINT, SIGTERM}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(strsignal(number)) + " with " + c.name);
      Disposition disposition(number, c.before);
      const auto before = dispositionFor(c.before).sa_handler;
      earlierHandlerCalls = 0;
      Calls calls;
      {
        TerminationSignals signals(calls.handler());
        if (!c.handled) {
          EXPECT_EQ(currentHandler(number), SIG_IGN) << "an ignored signal must stay ignored";
        }
        raise(number);
        EXPECT_EQ(calls.reach(1, c.handled ? 5s : 200ms), c.handled);
      }
      EXPECT_EQ(calls.count(), c.handled ? 1 : 0);
      EXPECT_EQ(currentHandler(number), before) << "the disposition found must come back";
      EXPECT_EQ(earlierHandlerCalls, 0);
    }
  }
}

TEST(TerminationSignals, WithoutAPipeTheSignalsKeepTheirDispositions) {
  for (int number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(number));
    Disposition disposition(number, Before::ownHandler);
    earlierHandlerCalls = 0;
    Calls calls;
    {
      NoRoomForAPipe full;
      int ends[2];
      ASSERT_NE(::pipe2(ends, O_CLOEXEC), 0) << "the descriptor limit must leave no room for a pipe";
      TerminationSignals signals(calls.handler());
      EXPECT_EQ(currentHandler(number), earlierHandler) << "no handler may be installed that cannot report";
      raise(number);
    }
    EXPECT_EQ(earlierHandlerCalls, 1) << "the signal must reach the handler that was there";
    EXPECT_EQ(calls.count(), 0);
  }
}

TEST(TerminationSignals, AFloodOfSignalsNeverBlocksTheThreadThatReceivesThem) {
  // While the handler is busy, nobody drains the pipe behind it. More signals
  // than the pipe holds must not block the thread they arrive on.
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  const int capacity = ::fcntl(ends[0], F_GETPIPE_SZ);
  ::close(ends[0]);
  ::close(ends[1]);
  ASSERT_GT(capacity, 0);

  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls = 0;
  {
    TerminationSignals signals([&] {
      released.wait();
      ++calls;
    });
    // raise() delivers to the calling thread, so the flood runs on one of its
    // own: should it block, the test can still let the handler go and end.
    std::atomic<bool> floodDone = false;
    std::thread flood([&] {
      for (int i = 0; i < capacity + 1024; ++i) raise(SIGTERM);
      floodDone = true;
    });
    for (int i = 0; i < 6000 && !floodDone; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(floodDone) << "a signal handler blocked on a full pipe";
    release.set_value();
    flood.join();
  }
  // Destruction lets the listener hand over what the pipe still held.
  EXPECT_GE(calls.load(), 1);
}
