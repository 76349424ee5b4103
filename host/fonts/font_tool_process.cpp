#include "host/fonts/font_tool_process.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <system_error>

extern char** environ;

namespace {

[[noreturn]] void failWith(int error, const char* what) {
  throw std::system_error(error, std::generic_category(), what);
}

// The spawn attributes and file actions, destroyed on every path.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

struct Pipe {
  UniqueFd read, write;
};

Pipe makePipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) failWith(errno, "pipe");
  return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

// Blocks SIGPIPE on this thread while it lives, so that writing to a child that
// has gone away fails with EPIPE instead of ending the whole program (a window
// of the desktop host among it). A SIGPIPE that the writes raised meanwhile is
// taken off the thread before the old mask returns; one that was pending before
// is left alone. Changes no process-wide state.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipeOnly_);
    sigaddset(&pipeOnly_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipeOnly_, &previous_);
  }
  ~SigpipeBlock() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{0, 0};
      while (sigtimedwait(&pipeOnly_, nullptr, &now) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipeOnly_;
  sigset_t previous_;
  bool wasPending_ = false;
};

}  // namespace

FontToolProcess::FontToolProcess(const std::filesystem::path& tool, const std::vector<std::string>& arguments,
                                 Options options) {
  SpawnSetup setup;
  // The child begins with no blocked signal and SIGPIPE at its default, whatever
  // the calling thread has (SigpipeBlock) or the program ignores.
  sigset_t none, pipeSignal;
  sigemptyset(&none);
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &pipeSignal);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The child's ends are closed here once it has them; ours are close-on-exec,
  // so no other child started meanwhile keeps a pipe open.
  std::optional<Pipe> in, out;
  if (options.input) {
    in = makePipe();
    posix_spawn_file_actions_adddup2(&setup.actions, in->read.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  if (options.output) {
    out = makePipe();
    posix_spawn_file_actions_adddup2(&setup.actions, out->write.get(), STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }

  std::string program = tool.string();
  std::vector<std::string> words{program};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const int spawned =
      posix_spawn(&pid_, program.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (spawned != 0) {
    pid_ = -1;
    failWith(spawned, "posix_spawn");
  }
  if (in) input_ = std::move(in->write);
  if (out) output_ = std::move(out->read);
}

FontToolProcess::~FontToolProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

bool FontToolProcess::write(std::string_view bytes) {
  if (!input_) return false;
  SigpipeBlock block;
  while (!bytes.empty()) {
    const ssize_t written = ::write(input_.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

void FontToolProcess::closeInput() noexcept { input_.reset(); }

std::string FontToolProcess::readOutput(std::size_t limit) {
  std::string text;
  if (!output_) return text;
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(output_.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    const auto room = limit - std::min(limit, text.size());
    text.append(buffer, std::min(room, static_cast<std::size_t>(count)));
  }
  output_.reset();
  return text;
}

FontToolProcess::Ending FontToolProcess::wait() {
  closeInput();
  output_.reset();
  int status = 0;
  pid_t done;
  while ((done = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  if (done < 0) failWith(errno, "waitpid");
  pid_ = -1;
  if (WIFEXITED(status)) return Ending{WEXITSTATUS(status), std::nullopt};
  return Ending{std::nullopt, WIFSIGNALED(status) ? std::optional<int>(WTERMSIG(status)) : std::nullopt};
}
