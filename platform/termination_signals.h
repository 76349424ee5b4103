#pragma once

#include <functional>
#include <thread>

#include "platform/unique_fd.h"

// Turns SIGINT and SIGTERM into a call of `handler` on a thread of its own.
// Construct it before starting any other thread: the signals are blocked in the
// constructing thread, and threads inherit that mask. The handler runs at most
// once per signal; the destructor stops listening.
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> handler);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  UniqueFd signals_;
  UniqueFd stop_;
  std::thread listener_;
};
