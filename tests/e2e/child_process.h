#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "tests/e2e/preview_process.h"

namespace preview_process {

// A child process with its standard input and output connected to pipes, run
// with the environment of a user of its own (preview_process::environmentWith)
// plus `extraEnvironment`. Killed on destruction unless waited for. One thread
// at a time.
class Child {
 public:
  Child(const std::vector<std::string>& arguments, const std::filesystem::path& home,
        const std::vector<std::string>& extraEnvironment = {}) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    if (pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      throw std::runtime_error("pipe");
    }
    input_.reset(in[1]);
    output_.reset(out[0]);
    UniqueFd childInput(in[0]), childOutput(out[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childInput.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, childOutput.get(), STDOUT_FILENO);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto environment = preview_process::environmentWith(home, {"LANG=en_US.UTF-8"});
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("spawn");
  }
  ~Child() {
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // Writes `line` and a newline; false when the child no longer reads.
  bool send(const std::string& line) {
    // A child that has died leaves the pipe without a reader: the write's
    // SIGPIPE is held back on this thread (and dropped) so that the test sees
    // the failure instead of being ended by it.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    std::string text = line + "\n";
    const char* at = text.data();
    std::size_t left = text.size();
    bool sent = true;
    while (left > 0) {
      ssize_t written = ::write(input_.get(), at, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        sent = false;
        break;
      }
      at += written;
      left -= static_cast<std::size_t>(written);
    }
    if (!sent) {
      const timespec now{};
      while (sigtimedwait(&pipeSignal, nullptr, &now) == SIGPIPE) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return sent;
  }
  void closeInput() { input_.reset(); }

  // The next line of standard output with its newline, or nothing at its end.
  std::optional<std::string> readLine() { return readLine(std::chrono::hours(24)); }
  // The same, giving up (nothing) when no whole line came within `allowed`.
  std::optional<std::string> readLine(std::chrono::steady_clock::duration allowed) {
    const auto deadline = std::chrono::steady_clock::now() + allowed;
    for (;;) {
      auto newline = buffer_.find('\n');
      if (newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline + 1);
        buffer_.erase(0, newline + 1);
        return line;
      }
      if (ended_) return std::nullopt;
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd descriptor{output_.get(), POLLIN, 0};
      int ready = ::poll(&descriptor, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
      if (ready <= 0) continue;
      char chunk[65536];
      ssize_t count = ::read(output_.get(), chunk, sizeof chunk);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) {
        ended_ = true;
        continue;
      }
      buffer_.append(chunk, static_cast<std::size_t>(count));
    }
  }
  void signal(int number) { kill(pid_, number); }

  // Whether the process has a handler installed for `number` (SigCgt in its
  // /proc status), that is, whether it is past its start-up.
  bool catches(int number) const {
    std::string status = testing_support::readFile("/proc/" + std::to_string(pid_) + "/status");
    auto at = status.find("SigCgt:");
    if (at == std::string::npos) return false;
    unsigned long long mask = std::stoull(status.substr(at + 7), nullptr, 16);
    return (mask >> (number - 1)) & 1;
  }
  // Exit status, or -1 when it had to be killed after `allowed` or died by a signal.
  int wait(std::chrono::steady_clock::duration allowed) {
    const auto started = std::chrono::steady_clock::now();
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) != pid_) {
      if (std::chrono::steady_clock::now() - started > allowed) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        waited_ = true;
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  bool ended_ = false;
  UniqueFd input_;
  UniqueFd output_;
  std::string buffer_;  // read but not yet returned
};

}  // namespace preview_process
