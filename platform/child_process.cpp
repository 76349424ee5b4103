/*
 * Runs a helper program and exchanges lines of text with it over a socket pair. start() wires one
 * end to the child's standard input and output and keeps the other; send() writes requests there,
 * and receive() gathers bytes in buffered_ until a whole line is present. kill() ends and reaps
 * the child and closes the socket, after which send() fails and receive() can only hand out lines
 * already buffered.
 */
#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

std::unique_ptr<ChildProcess> ChildProcess::start(const std::filesystem::path& executable,
                                                  const std::vector<std::string>& arguments) {
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
  UniqueFd ours(ends[0]);
  UniqueFd theirs(ends[1]);
  UniqueFd nothing(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!nothing) return nullptr;

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return nullptr;
  // dup2 clears close-on-exec on the copies: only these three reach the child.
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, theirs.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, nothing.get(), STDERR_FILENO);
  // The child starts with default signal handling, whatever this process set.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::string program = executable.string();
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of `words`, so that vector must stay unchanged until posix_spawn
  // returns.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return nullptr;
  // Returning closes this process's copy of `theirs`. Were it kept open, the socket would not
  // report end of file when the child exits, and receive() would wait for its deadline instead.
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, std::move(ours)));
}

ChildProcess::~ChildProcess() { kill(); }

void ChildProcess::kill() noexcept {
  // Makes a second call harmless, such as the destructor's after an explicit kill(). Once reaped,
  // the process id may be reused, so it must not be signalled again.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (waitpid(pid_, nullptr, 0) == -1 && errno == EINTR) {
  }
  pid_ = -1;
  socket_.reset();
}

void ChildProcess::endWithParent() noexcept {
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have gone before the request was made.
  if (getppid() != parent) _exit(0);
}

bool ChildProcess::send(std::string_view line) {
  if (!socket_) return false;
  std::string text(line);
  text += '\n';
  std::size_t sent = 0;
  while (sent < text.size()) {
    // A stream socket may take only part of the text, so the loop goes on from `sent`.
    // MSG_NOSIGNAL turns a closed peer into an error return.
    const ssize_t written = ::send(socket_.get(), text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    sent += static_cast<std::size_t>(written);
  }
  return true;
}

ChildProcess::Answer ChildProcess::receive(std::chrono::steady_clock::time_point deadline,
                                           const std::function<bool()>& stop,
                                           std::chrono::milliseconds interval) {
  using std::chrono::steady_clock;
  for (;;) {
    // Looked at before the socket, `stop` and the deadline, so a line that has already arrived is
    // delivered even when late. One read may bring several lines; the rest wait here for later
    // calls.
    if (std::size_t end = buffered_.find('\n'); end != std::string::npos) {
      Answer answer{Outcome::line, buffered_.substr(0, end)};
      buffered_.erase(0, end + 1);
      return answer;
    }
    if (!socket_) return {Outcome::ended, {}};
    if (stop()) return {Outcome::stopped, {}};
    const auto now = steady_clock::now();
    if (now >= deadline) return {Outcome::late, {}};
    const auto wait = std::min<steady_clock::duration>(interval, deadline - now);
    pollfd ready{socket_.get(), POLLIN, 0};
    // Rounded up to whole milliseconds: with 0.4 ms left, poll waits 1 ms, where rounding down to
    // 0 would spin until the deadline.
    const int polled =
        ::poll(&ready, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
    if (polled < 0 && errno != EINTR) return {Outcome::ended, {}};
    // A timeout or an interrupted poll goes round again, which is where `stop` and the deadline
    // are checked anew.
    if (polled <= 0) continue;
    char chunk[65536];
    const ssize_t got = ::read(socket_.get(), chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    // At end of file, text without a closing line feed stays in buffered_ and is not handed out as
    // a line.
    if (got <= 0) return {Outcome::ended, {}};
    buffered_.append(chunk, static_cast<std::size_t>(got));
  }
}
