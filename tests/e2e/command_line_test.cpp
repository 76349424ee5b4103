// The extension's own host commands, run as real processes: `preview` exit
// statuses and signals, and `serve` answering each request exactly once.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "platform/unique_fd.h"
#include "tests/e2e/preview_process.h"

using namespace std::chrono_literals;
using preview_process::FixtureBundle;
using testing_support::TemporaryDirectory;
using testing_support::writeFile;

namespace {

// Render scripts whose speed the note decides: a note containing "slow" keeps the
// engine busy for about a second, any other is rendered at once.
const std::vector<std::pair<std::string, std::string>> fixtureResources = {
    {"resources.json", R"({"scripts": ["render.js"], "fonts": {}})"},
    {"render.js", R"(
      function quickLookRender(text, messages, image, proceed) {
        if (text.indexOf("slow") >= 0) {
          var until = Date.now() + 1000;
          while (Date.now() < until) {}
        }
        return { html: "<p>" + text.length + "</p>", warning: "" };
      })"},
    {"preview.css", "body { margin: 0; }"},
};

// A child process with its standard input and output connected to pipes.
class Child {
 public:
  Child(const std::vector<std::string>& arguments, const std::filesystem::path& home) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::vector<std::string> args = arguments;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto environment = preview_process::environmentWith(home, {"LANG=en_US.UTF-8"});
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    int spawned = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_.reset(in[1]);
    output_ = fdopen(out[0], "r");
    if (spawned != 0) throw std::runtime_error("spawn");
  }
  ~Child() {
    if (output_) fclose(output_);
    if (pid_ > 0 && !waited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void send(const std::string& line) {
    std::string text = line + "\n";
    ASSERT_EQ(::write(input_.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void closeInput() { input_.reset(); }
  std::optional<std::string> readLine() {
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t length = getline(&line, &capacity, output_);
    std::optional<std::string> result;
    if (length >= 0) result = std::string(line, static_cast<size_t>(length));
    free(line);
    return result;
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
  // Exit status, or -1 when it had to be killed after `allowed`.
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
      std::this_thread::sleep_for(10ms);
    }
    waited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  bool waited_ = false;
  UniqueFd input_;
  FILE* output_ = nullptr;
};

}  // namespace

TEST(PreviewCommand, ExitsOneWithoutAPageWhenTheBundleHasNoResourceDirectory) {
  FixtureBundle bundle(fixtureResources);
  std::filesystem::remove_all(bundle.preview().parent_path());
  TemporaryDirectory home, notes;
  writeFile(notes / "note.md", "# Note\n");
  auto run = preview_process::runPreview(bundle.executable(), (notes / "note.md").string(),
                                         preview_process::environmentWith(home.path(), {}), 30s);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.html, "");
}

TEST(PreviewCommand, MissingPreviewDirectoryStillAnswersWithANotice) {
  FixtureBundle bundle(fixtureResources);
  std::filesystem::remove_all(bundle.preview());
  TemporaryDirectory home, notes;
  writeFile(notes / "note.md", "# Note\n");
  auto run = preview_process::runPreview(bundle.executable(), (notes / "note.md").string(),
                                         preview_process::environmentWith(home.path(), {}), 30s);
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_NE(run.html.find("Markdown preview unavailable"), std::string::npos) << run.html;
}

TEST(PreviewCommand, TerminationSignalsCancelTheRequestWithStatus130) {
  FixtureBundle bundle(fixtureResources);
  TemporaryDirectory home, notes, scratch;
  writeFile(notes / "note.md", "slow note\n");
  for (int number : {SIGINT, SIGTERM}) {
    Child child({bundle.executable().string(), "preview", (notes / "note.md").string(), "--output",
                 (scratch / "reply.mhtml").string()},
                home.path());
    for (int i = 0; i < 1000 && !child.catches(number); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(child.catches(number));
    child.signal(number);
    EXPECT_EQ(child.wait(10s), 130) << strsignal(number);
    EXPECT_FALSE(std::filesystem::exists(scratch / "reply.mhtml"));
  }
}

TEST(ServeCommand, AnswersEveryRequestExactlyOnceAndHonoursCancellation) {
  FixtureBundle bundle(fixtureResources);
  TemporaryDirectory home, notes, scratch;
  writeFile(notes / "fast.md", "fast\n");
  writeFile(notes / "slow.md", "slow\n");
  writeFile(notes / "other.txt", "not markdown\n");
  Child child({bundle.executable().string(), "serve"}, home.path());

  struct Request {
    std::string id, file, expectedStatus;
  };
  const std::vector<Request> requests = {
      {"slow-cancelled", (notes / "slow.md").string(), "cancelled"},
      {"fast-1", (notes / "fast.md").string(), "reply"},
      {"as-uri", "file://" + (notes / "fast.md").string(), "reply"},
      {"missing", (notes / "missing.md").string(), "reply"},  // the "file" notice is a reply
      {"not-markdown", (notes / "other.txt").string(), "reply"},
      {"slow-kept", (notes / "slow.md").string(), "reply"},
  };
  for (const auto& r : requests) {
    child.send(nlohmann::json{{"id", r.id}, {"file", r.file}, {"output", (scratch / (r.id + ".mhtml")).string()}}
                   .dump());
  }
  child.send(R"({"id": "slow-cancelled", "cancel": true})");
  child.send("not json");
  child.closeInput();

  std::map<std::string, int> answers;
  std::map<std::string, std::string> statuses;
  int malformed = 0;
  while (auto line = child.readLine()) {
    auto answer = nlohmann::json::parse(*line);
    if (!answer["id"].is_string()) {
      ++malformed;
      EXPECT_EQ(answer["status"], "failed");
      continue;
    }
    ++answers[answer["id"]];
    statuses[answer["id"]] = answer["status"];
  }
  EXPECT_EQ(child.wait(60s), 0);
  EXPECT_EQ(malformed, 1);
  for (const auto& r : requests) {
    EXPECT_EQ(answers[r.id], 1) << r.id;
    EXPECT_EQ(statuses[r.id], r.expectedStatus) << r.id;
    if (r.expectedStatus == "reply") {
      std::string page = preview_process::pageOf(testing_support::readFile(scratch / (r.id + ".mhtml")));
      EXPECT_NE(page.find("</html>"), std::string::npos) << r.id;
    }
  }
}
