#pragma once

#include <functional>
#include <thread>

#include "platform/unique_fd.h"

// Turns SIGINT and SIGTERM into a call of `handler` on a thread of its own, for as
// long as the object lives; the previous dispositions come back on destruction.
// One instance at a time per process (a signal handler is process-wide).
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> handler);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  UniqueFd readEnd_;
  UniqueFd writeEnd_;
  std::thread listener_;
};
