#pragma once

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

// One run of the bundle's ZarnokQuickLookFonts, started directly (never through
// a shell) with the process's environment. Its standard input and output are
// pipes to this process when asked for, /dev/null otherwise; its standard error
// is this process's. Owns the child: the destructor kills (SIGKILL) and reaps a
// child that was not waited for. One thread at a time; safe to use from a thread
// of a multi-threaded program (posix_spawn; the child starts with no signal
// blocked and SIGPIPE at its default).
class FontToolProcess {
 public:
  struct Options {
    bool input = false;   // a pipe to the child's standard input
    bool output = false;  // a pipe from the child's standard output
  };

  // How the child ended.
  struct Ending {
    std::optional<int> exitStatus;  // when it exited
    std::optional<int> signal;      // when a signal ended it
  };

  // Throws std::system_error when the tool cannot be started.
  FontToolProcess(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                  Options options);
  ~FontToolProcess();
  FontToolProcess(const FontToolProcess&) = delete;
  FontToolProcess& operator=(const FontToolProcess&) = delete;

  // Writes all of `bytes` to the child's standard input; false once the child no
  // longer reads it (it ended or closed it) or writing fails. Never raises
  // SIGPIPE in this process.
  bool write(std::string_view bytes);
  // Closes the child's standard input: the end of its input.
  void closeInput() noexcept;

  // Reads the child's standard output to its end, keeping at most `limit` bytes
  // (the rest is read and dropped, so that the child never blocks on it).
  std::string readOutput(std::size_t limit);

  // Waits for the child to end (closing its input first).
  Ending wait();

 private:
  pid_t pid_ = -1;
  UniqueFd input_;
  UniqueFd output_;
};
