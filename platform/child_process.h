#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

// A helper process of our own that speaks lines of text over its standard input
// and output (one stream socket for both), started with close-on-exec everywhere
// else and its standard error on /dev/null. Ending it is the point: whatever it
// runs, kill() stops it at once, and so does destruction. Not thread-safe: one
// owner, on one thread at a time.
class ChildProcess {
 public:
  // Starts `executable` with `arguments` (argv[1]…) and the environment of this
  // process; nothing when it cannot be started.
  static std::unique_ptr<ChildProcess> start(const std::filesystem::path& executable,
                                             const std::vector<std::string>& arguments);

  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills the process and waits for it.
  ~ChildProcess();

  // Writes `line` and a line feed; false when the process no longer reads (it
  // has ended). Never raises SIGPIPE.
  bool send(std::string_view line);

  enum class Outcome { line, ended, late, stopped };
  struct Answer {
    Outcome outcome;
    std::string line;  // without its line feed, for Outcome::line
  };

  // The next line the process writes, waiting until `deadline` at most and
  // asking `stop` every `interval` while it waits: `late` past the deadline,
  // `stopped` once `stop` answers true, `ended` when the process closed its
  // output. The process is left as it is; after late or stopped, a line that
  // comes later is the answer to the same request.
  Answer receive(std::chrono::steady_clock::time_point deadline, const std::function<bool()>& stop,
                 std::chrono::milliseconds interval);

  // Ends the process with SIGKILL and waits for it. Never fails.
  void kill() noexcept;

  // In a child: has the kernel end this process when the thread that started it
  // ends (its whole process, for a thread that lives as long, such as the
  // renderer queue's), so that a child busy for minutes does not outlive a
  // parent that exited without ending it. Never fails.
  static void endWithParent() noexcept;

  pid_t pid() const noexcept { return pid_; }

 private:
  ChildProcess(pid_t pid, UniqueFd socket) noexcept : pid_(pid), socket_(std::move(socket)) {}

  pid_t pid_;
  UniqueFd socket_;
  std::string buffered_;  // read past the last line handed out
};
