#include "platform/termination_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// Where the signal handler reports to. A handler runs on whichever thread the
// kernel picks (the script engine starts threads of its own with their own
// masks), so blocking the signals is not enough: catch them everywhere and hand
// them over through a pipe, the one thing a handler may safely do.
std::atomic<int> reportFd{-1};
// Handlers between reading reportFd and finishing their write: the write end is
// closed only once none is, so a late write can never land in a file that has
// since been given the same descriptor number.
std::atomic<int> handlersReporting{0};

constexpr char signalByte = 1;

extern "C" void onTerminationSignal(int) {
  const int saved = errno;
  handlersReporting.fetch_add(1);
  const int fd = reportFd.load();
  // With the pipe full the byte is dropped: those already in it ask for the same.
  if (fd >= 0) {
    [[maybe_unused]] auto ignored = ::write(fd, &signalByte, 1);
  }
  handlersReporting.fetch_sub(1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> handler) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  readEnd_.reset(ends[0]);
  writeEnd_.reset(ends[1]);
  const int flags = ::fcntl(writeEnd_.get(), F_GETFL);
  if (flags < 0 || ::fcntl(writeEnd_.get(), F_SETFL, flags | O_NONBLOCK) != 0) return;
  listener_ = std::thread([fd = readEnd_.get(), handler = std::move(handler)] {
    char byte = 0;
    for (;;) {
      ssize_t got = ::read(fd, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return;  // the write end was closed: the object is going away
      handler();
    }
  });
  reportFd.store(writeEnd_.get());

  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : {SIGINT, SIGTERM}) {
    struct sigaction previous {};
    if (::sigaction(number, nullptr, &previous) != 0) continue;
    if (!(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_IGN) continue;
    if (::sigaction(number, &action, nullptr) == 0) replaced_.emplace_back(number, previous);
  }
}

TerminationSignals::~TerminationSignals() {
  for (const auto& [number, previous] : replaced_) ::sigaction(number, &previous, nullptr);
  if (!listener_.joinable()) return;
  reportFd.store(-1);
  while (handlersReporting.load() != 0) std::this_thread::yield();
  writeEnd_.reset();
  listener_.join();
}
