// The real tool killed (SIGKILL) a thousand times at random moments of real
// publications, alternating between two font sets: a reader must always load one
// set whole, and the publication run after each kill must succeed and leave no
// temporaries and no font file of neither snapshot. Where the crash test stops
// the tool at each system call of one run under strace, this one lets it run at
// full speed, so that kills also land between calls and in the loader and exit.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include "core/preview_file_error.h"
#include "core/preview_fonts.h"
#include "platform/unique_fd.h"
#include "publisher/font_snapshot_layout.h"
#include "tests/publisher/host_bundle.h"
#include "tests/publisher/publication_fixture.h"
#include "tests/publisher/publication_tree.h"

using namespace publication_fixture;
using namespace host_bundle;
using Clock = std::chrono::steady_clock;

namespace {

// Several fonts of some size each, so that a publication writes, syncs and
// renames long enough for kills to land inside it and not only in start-up.
std::vector<Font> fontSet(int firstSeed) {
  std::vector<Font> fonts;
  for (int i = 0; i < 4; ++i) {
    const std::string extension = i % 2 ? ".otf" : ".ttf";
    fonts.push_back(Font{fontBytes(extension, firstSeed + i, 96 * 1024), extension, 100 + 200 * i});
  }
  return fonts;
}

const std::vector<Font> fontsA = fontSet(61);
const std::vector<Font> fontsB = fontSet(71);

std::set<Bytes> bytesOf(const std::vector<Font>& fonts) {
  std::set<Bytes> all;
  for (const Font& f : fonts) all.insert(f.bytes);
  return all;
}

// The font set a reader loads from `container`: "A", "B", or what went wrong.
std::string loadedSet(const fs::path& container) {
  std::set<Bytes> seen;
  try {
    for (const auto& [name, resource] : PreviewFonts::read(container).resources) seen.insert(resource.data);
  } catch (const std::exception& error) {
    return std::string("a read that failed: ") + error.what();
  }
  if (seen == bytesOf(fontsA)) return "A";
  if (seen == bytesOf(fontsB)) return "B";
  return "a mixed set of " + std::to_string(seen.size()) + " fonts";
}

bool hasTemporaries(const fs::path& container) {
  for (const auto& directory : {snapshotDirectory(container), fontsDirectory(container)}) {
    for (const auto& name : entries(directory)) {
      if (FontSnapshotLayout::isTemporaryName(name)) return true;
    }
  }
  return false;
}

// `tool --publish` started with `input` (a file) on standard input, its output
// discarded, HOME and XDG_DATA_HOME set as HostBundle::run sets them. Killed and
// reaped on destruction unless reaped before.
class Publication {
 public:
  Publication(const fs::path& tool, const fs::path& input, const fs::path& home, const fs::path& dataHome) {
    UniqueFd in(::open(input.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) throw std::runtime_error("cannot open the input");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in.get(), 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> argv{tool.string(), "--publish"};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view entry(*e);
      if (!entry.starts_with("HOME=") && !entry.starts_with("XDG_DATA_HOME=")) env.emplace_back(entry);
    }
    env.push_back("HOME=" + home.string());
    env.push_back("XDG_DATA_HOME=" + dataHome.string());
    std::vector<char*> argp, envp;
    for (auto& a : argv) argp.push_back(a.data());
    argp.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const int spawned = ::posix_spawn(&pid_, tool.c_str(), &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) throw std::runtime_error("cannot start the tool");
    started_ = Clock::now();
  }
  ~Publication() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Publication(const Publication&) = delete;
  Publication& operator=(const Publication&) = delete;

  Clock::time_point started() const { return started_; }
  void kill() { ::kill(pid_, SIGKILL); }
  // The wait status.
  int reap() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  Clock::time_point started_;
};

}  // namespace

TEST(FontPublisherRandomKillTest, AThousandKillsAtRandomMomentsLeaveAWholeSnapshotAndTheNextRunCleansUp) {
  HostBundle host(plistWithIdentifier(identifier));
  const fs::path dataHome = host.directory() / "data";
  const fs::path container = dataHome / "group-containers" / identifier;
  const std::map<std::string, std::vector<Font>> sets{{"A", fontsA}, {"B", fontsB}};
  const std::map<std::string, fs::path> inputs{{"A", host.directory() / "input-A"}, {"B", host.directory() / "input-B"}};
  for (const auto& [label, fonts] : sets) testing_support::writeFile(inputs.at(label), input(fonts).dump());

  auto publishWhole = [&](const std::string& label) {
    Publication publication(host.tool(), inputs.at(label), host.home(), dataHome);
    const int status = publication.reap();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  ASSERT_TRUE(publishWhole("A"));
  ASSERT_EQ(loadedSet(container), "A");

  // The typical duration of one whole publication, process start to reaped exit.
  std::vector<Clock::duration> durations;
  for (int i = 0; i < 20; ++i) {
    const std::string label = i % 2 ? "A" : "B";
    Publication publication(host.tool(), inputs.at(label), host.home(), dataHome);
    const int status = publication.reap();
    durations.push_back(Clock::now() - publication.started());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  ASSERT_EQ(loadedSet(container), "A");  // the last of the twenty
  std::sort(durations.begin(), durations.end());
  const auto typical = std::chrono::duration_cast<std::chrono::microseconds>(durations[durations.size() / 2]);
  // Kills spread over start-up, the publication and exit, a little past the
  // typical end so that some runs finish first.
  const auto spread = typical * 5 / 4;

  // A failure names its seed; ZARNOK_RANDOM_KILL_SEED replays the same delays.
  const char* chosen = std::getenv("ZARNOK_RANDOM_KILL_SEED");
  const std::uint32_t seed = chosen ? static_cast<std::uint32_t>(std::stoul(chosen)) : std::random_device{}();
  std::cout << "seed " << seed << ", typical publication " << typical.count() << " us, kills within "
            << spread.count() << " us of the start\n";
  std::mt19937 random(seed);
  std::uniform_int_distribution<std::int64_t> delay(0, spread.count());

  constexpr int kills = 1000;
  int before = 0, during = 0, after = 0, leftOld = 0, leftNew = 0, leftTemporaries = 0;
  std::string current = "A";
  for (int round = 0; round < kills; ++round) {
    const std::string next = current == "A" ? "B" : "A";
    const auto beforeKill = publication_tree::state(dataHome);
    const auto wait = std::chrono::microseconds(delay(random));
    const std::string where = "round " + std::to_string(round) + " (seed " + std::to_string(seed) + "), killed " +
                              std::to_string(wait.count()) + " us into publishing " + next;
    int status = 0;
    {
      Publication publication(host.tool(), inputs.at(next), host.home(), dataHome);
      std::this_thread::sleep_until(publication.started() + wait);
      publication.kill();
      status = publication.reap();
    }
    if (WIFEXITED(status)) {
      ASSERT_EQ(WEXITSTATUS(status), 0) << where << ": the publication failed on its own";
      ++after;
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << where;
      (publication_tree::state(dataHome) == beforeKill ? before : during) += 1;
    }

    const std::string left = loadedSet(container);
    ASSERT_TRUE(left == current || left == next) << where << ": a reader loaded " << left;
    (left == current ? leftOld : leftNew) += 1;
    if (hasTemporaries(container)) ++leftTemporaries;

    ASSERT_TRUE(publishWhole(next)) << where << ": the next publication failed";
    EXPECT_EQ(loadedSet(container), next) << where;
    EXPECT_FALSE(hasTemporaries(container)) << where;
    // A publication keeps the files of the snapshot it replaces, for readers
    // still holding that manifest, and removes everything else.
    EXPECT_EQ(entries(fontsDirectory(container)), unite(fileNames(sets.at(next)), fileNames(sets.at(left)))) << where;
    if (HasFailure()) return;
    current = next;
  }
  std::cout << kills << " kills: " << before << " before the publication changed anything, " << during
            << " mid-publication, " << after << " after it had finished; a reader then loaded the old set "
            << leftOld << " times and the new one " << leftNew << " times; " << leftTemporaries
            << " kills left temporaries\n";
  // The spread is wide enough that each kind of moment was hit.
  EXPECT_GT(before, 0);
  EXPECT_GT(during, 0);
  EXPECT_GT(after, 0);
}
