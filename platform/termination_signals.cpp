#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>

#include <atomic>
#include <cerrno>

namespace {

// Where the signal handler reports to. A handler runs on whichever thread the
// kernel picks (the script engine starts threads of its own with their own
// masks), so blocking the signals is not enough: catch them everywhere and hand
// them over through a pipe, the one thing a handler may safely do.
std::atomic<int> reportFd{-1};

constexpr char stopByte = 0;
constexpr char signalByte = 1;

extern "C" void onTerminationSignal(int) {
  const int saved = errno;
  const int fd = reportFd.load();
  if (fd >= 0) {
    [[maybe_unused]] auto ignored = ::write(fd, &signalByte, 1);
  }
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> handler) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) == 0) {
    readEnd_.reset(ends[0]);
    writeEnd_.reset(ends[1]);
  }
  listener_ = std::thread([fd = readEnd_.get(), handler = std::move(handler)] {
    char byte = stopByte;
    for (;;) {
      ssize_t got = ::read(fd, &byte, 1);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0 || byte == stopByte) return;
      handler();
    }
  });
  reportFd.store(writeEnd_.get());
  struct sigaction action {};
  action.sa_handler = onTerminationSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  reportFd.store(-1);
  [[maybe_unused]] auto ignored = ::write(writeEnd_.get(), &stopByte, 1);
  listener_.join();
}
