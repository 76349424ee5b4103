#pragma once

#include <signal.h>

#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

// Turns SIGINT and SIGTERM into a call of `handler` on a thread of its own, for as
// long as the object lives; the dispositions it replaced come back on destruction.
// A signal that was ignored when the object was made (as under nohup) stays
// ignored: whoever started the process asked for that. Without the means to hand
// a signal over (no pipe or thread could be made) nothing is replaced, so the
// signals keep ending the process. One instance at a time per process (a signal
// handler is process-wide).
class TerminationSignals {
 public:
  explicit TerminationSignals(std::function<void()> handler);
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

 private:
  UniqueFd readEnd_;
  UniqueFd writeEnd_;  // non-blocking: a signal handler must never wait
  std::thread listener_;
  std::vector<std::pair<int, struct sigaction>> replaced_;  // signal and its earlier disposition
};
