#pragma once

// A host application bundle built by a test: a copy of the built publisher tool
// under <bundle>/Contents/MacOS with an Info.plist of the test's choosing, and a
// home directory of its own; the tool runs as a real process.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/preview_fonts.h"
#include "platform/unique_fd.h"
#include "tests/support/test_support.h"

extern char** environ;

namespace host_bundle {

namespace fs = std::filesystem;

inline const std::string identifier = ZARNOK_APP_GROUP;
inline const std::string suffix(PreviewFonts::appGroupSuffix);

inline std::string plistWith(const std::string& entries) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
         "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>" + entries + "</dict></plist>\n";
}

inline std::string plistWithIdentifier(const std::string& value) {
  return plistWith("<key>CFBundleIdentifier</key><string>app.zarnok.host</string>"
                   "<key>ZarnokQuickLookAppGroup</key><string>" + value + "</string>");
}

struct Result {
  int status = -1;
  std::string output;
  off_t inputConsumed = 0;  // how far the tool read its standard input
};

// A host bundle with a copy of the built tool and the given Info.plist (none when
// empty), and a home directory for the tool to find its container in.
class HostBundle {
 public:
  explicit HostBundle(const std::optional<std::string>& infoPlist) {
    fs::create_directories(tool().parent_path());
    fs::copy_file(testing_support::publisherExecutable(), tool());
    if (infoPlist) testing_support::writeFile(bundle() / "Contents" / "Info.plist", *infoPlist);
    fs::create_directories(home());
  }

  fs::path bundle() const { return directory_ / "Host.app"; }
  fs::path tool() const { return bundle() / "Contents" / "MacOS" / "ZarnokQuickLookFonts"; }
  fs::path home() const { return directory_ / "home"; }
  fs::path container() const { return home() / ".local" / "share" / "group-containers" / identifier; }
  const testing_support::TemporaryDirectory& directory() const { return directory_; }

  // Runs `program` with `arguments`, the text `input` on standard input, and
  // HOME (and XDG_DATA_HOME, when given) pointing into this tree.
  Result run(const fs::path& program, const std::vector<std::string>& arguments, const std::string& input = "",
             const std::optional<fs::path>& dataHome = std::nullopt) const {
    const fs::path inputPath = directory_ / "stdin";
    testing_support::writeFile(inputPath, input);
    UniqueFd in(::open(inputPath.c_str(), O_RDONLY | O_CLOEXEC));
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    UniqueFd outRead(ends[0]), outWrite(ends[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);

    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_DATA_HOME=")) env.emplace_back(entry);
    }
    env.push_back("HOME=" + home().string());
    if (dataHome) env.push_back("XDG_DATA_HOME=" + dataHome->string());
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    EXPECT_EQ(spawned, 0);
    outWrite.reset();

    Result result;
    char buffer[4096];
    for (ssize_t got; (got = ::read(outRead.get(), buffer, sizeof buffer)) > 0;) result.output.append(buffer, got);
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.inputConsumed = ::lseek(in.get(), 0, SEEK_CUR);
    return result;
  }

 private:
  testing_support::TemporaryDirectory directory_;
};

}  // namespace host_bundle
