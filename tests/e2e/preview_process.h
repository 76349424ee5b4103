#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/base64.h"
#include "tests/support/test_support.h"

// Running `ZarnokQuickLook preview` as a separate process and reading its page.
namespace preview_process {

struct Run {
  int exitStatus = -1;  // -1 when killed for taking longer than allowed
  std::string html;     // the page of the reply, empty when there is none
  std::chrono::steady_clock::duration elapsed{};
};

// The page part of an MHTML reply: the first part, base64 in lines.
inline std::string pageOf(const std::string& mhtml) {
  std::size_t part = mhtml.find("Content-Type: text/html");
  if (part == std::string::npos) return "";
  std::size_t start = mhtml.find("\r\n\r\n", part);
  std::size_t end = mhtml.find("\r\n--", start);
  if (start == std::string::npos || end == std::string::npos) return "";
  std::string base64;
  for (char c : mhtml.substr(start + 4, end - start - 4)) {
    if (c != '\r' && c != '\n') base64 += c;
  }
  auto bytes = Base64::decode(base64);
  return bytes ? std::string(bytes->begin(), bytes->end()) : "";
}

// The environment of a user whose language settings are `settings` ("LANG=..."),
// with a home of their own so that nothing outside the test is touched.
inline std::vector<std::string> environmentWith(const std::filesystem::path& home,
                                                const std::vector<std::string>& settings) {
  std::vector<std::string> environment{"HOME=" + home.string(), "XDG_DATA_HOME=" + (home / "data").string(),
                                       "PATH=/usr/bin:/bin"};
  environment.insert(environment.end(), settings.begin(), settings.end());
  return environment;
}

// Runs `executable preview file --output <temporary>` with exactly `environment`,
// killing it after `allowed`.
inline Run runPreview(const std::filesystem::path& executable, const std::string& file,
                      const std::vector<std::string>& environment,
                      std::chrono::steady_clock::duration allowed = std::chrono::seconds(60)) {
  testing_support::TemporaryDirectory scratch;
  const std::string output = (scratch / "reply.mhtml").string();
  std::vector<std::string> arguments{executable.string(), "preview", file, "--output", output};
  std::vector<char*> argv, envp;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = environment;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = 0;
  const auto started = std::chrono::steady_clock::now();
  int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error("cannot start " + executable.string());

  Run run;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() - started > allowed) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      run.elapsed = std::chrono::steady_clock::now() - started;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  run.elapsed = std::chrono::steady_clock::now() - started;
  run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (std::filesystem::exists(output)) run.html = pageOf(testing_support::readFile(output));
  return run;
}

// A copy of the built extension bundle whose Resources/Preview holds the given
// files (name, contents) instead of the real render resources; the real
// languages.json comes along unless replaced. The host application around it
// carries the real Info.plist.
class FixtureBundle {
 public:
  explicit FixtureBundle(const std::vector<std::pair<std::string, std::string>>& files) {
    namespace fs = std::filesystem;
    const fs::path realAppex = testing_support::extensionExecutable().parent_path().parent_path().parent_path();
    const fs::path app = directory_ / "Zarnok.app";
    const fs::path appex = app / "Contents/PlugIns/ZarnokQuickLook.appex";
    fs::create_directories(appex / "Contents/MacOS");
    fs::create_directories(appex / "Contents/Resources/Preview");
    fs::copy_file(testing_support::appDirectory() / "Contents/Info.plist", app / "Contents/Info.plist");
    fs::copy_file(realAppex / "Contents/Info.plist", appex / "Contents/Info.plist");
    fs::copy_file(testing_support::extensionExecutable(), executable());
    fs::copy_file(realAppex / "Contents/Resources/Preview/languages.json", preview() / "languages.json");
    for (const auto& [name, contents] : files) {
      fs::remove(preview() / name);
      testing_support::writeFile(preview() / name, contents);
    }
  }

  std::filesystem::path executable() const {
    return directory_ / "Zarnok.app/Contents/PlugIns/ZarnokQuickLook.appex/Contents/MacOS/ZarnokQuickLook";
  }
  std::filesystem::path preview() const {
    return directory_ / "Zarnok.app/Contents/PlugIns/ZarnokQuickLook.appex/Contents/Resources/Preview";
  }
  std::filesystem::path path() const { return directory_.path(); }

 private:
  testing_support::TemporaryDirectory directory_;
};

}  // namespace preview_process
