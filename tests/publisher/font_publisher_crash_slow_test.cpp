// The real tool killed (SIGKILL) at each system call of a publication in turn:
// what it leaves must be the old or the new snapshot whole, and the next
// publication must clean up after it. strace stops the tool: a first run records
// the system calls, then each run kills it at the n-th of them.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <regex>

#include "core/preview_file_error.h"
#include "core/preview_font_manifest.h"
#include "core/preview_fonts.h"
#include "publisher/font_publication.h"
#include "publisher/font_snapshot_layout.h"
#include "tests/publisher/host_bundle.h"
#include "tests/publisher/publication_fixture.h"

using namespace publication_fixture;
using namespace host_bundle;

namespace {

const fs::path strace = "/usr/bin/strace";

const std::vector<Font> fontsA = {font(41), font(42, ".otf", 700)};
const std::vector<Font> fontsB = {font(42, ".otf", 700), font(43)};
const std::vector<Font> fontsC = {font(44, ".otf")};

struct SystemCall {
  std::string name;
  int occurrence;  // 1 for the first call of this name in the process
};

// The system calls of one run, in order, from the strace log; `start` is the index
// of the first one after standard input was read to its end.
std::vector<SystemCall> systemCalls(const fs::path& log, std::size_t& start) {
  std::ifstream in(log);
  const std::regex call("^(?:\\d+ +)?([a-z_0-9]+)\\((.*)");
  std::vector<SystemCall> calls;
  std::map<std::string, int> counts;
  start = 0;
  for (std::string line; std::getline(in, line);) {
    std::smatch match;
    if (!std::regex_search(line, match, call)) continue;
    const std::string name = match[1];
    calls.push_back({name, ++counts[name]});
    if (name == "read" && match[2].str().starts_with("0, \"\"") && line.ends_with("= 0")) start = calls.size();
  }
  return calls;
}

std::string manifestText(const std::vector<Font>& fonts) {
  return FontPublication::prepare(bytesOf(input(fonts))).manifest;
}

// Which of the expected snapshots `container` holds whole, if any.
std::optional<std::string> wholeSnapshot(const fs::path& container,
                                         const std::map<std::string, std::vector<Font>>& candidates) {
  const std::string manifest = testing_support::readFile(manifestPath(container));
  for (const auto& [label, fonts] : candidates) {
    if (manifest != manifestText(fonts)) continue;
    for (const CachedPreviewFont& font : PreviewFontManifest::decode(manifest).customFonts) {
      const std::string bytes = testing_support::readFile(fontsDirectory(container) / font.file);
      try {
        PreviewFonts::validate(Bytes(bytes.begin(), bytes.end()), font);
      } catch (const PreviewFileError&) {
        return std::nullopt;
      }
    }
    return label;
  }
  return std::nullopt;
}

bool hasTemporaries(const fs::path& container) {
  for (const auto& directory : {snapshotDirectory(container), fontsDirectory(container)}) {
    for (const auto& name : entries(directory)) {
      if (FontSnapshotLayout::isTemporaryName(name)) return true;
    }
  }
  return false;
}

}  // namespace

TEST(FontPublisherCrashTest, AKillAtAnySystemCallLeavesAWholeSnapshotAndTheNextRunCleansUp) {
  if (!fs::exists(strace)) GTEST_SKIP() << "strace is not installed";
  HostBundle host(plistWithIdentifier(identifier));
  const std::string inputA = input(fontsA).dump(), inputB = input(fontsB).dump(), inputC = input(fontsC).dump();

  // The snapshot every run starts from.
  const fs::path templateHome = host.directory() / "template";
  ASSERT_EQ(host.run(host.tool(), {"--publish"}, inputA, templateHome).status, 0);

  auto freshDataHome = [&](int run) {
    const fs::path dataHome = host.directory() / ("run" + std::to_string(run));
    fs::copy(templateHome, dataHome, fs::copy_options::recursive);
    return dataHome;
  };
  auto containerIn = [&](const fs::path& dataHome) { return dataHome / "group-containers" / identifier; };

  const fs::path log = host.directory() / "calls.log";
  const fs::path recorded = freshDataHome(0);
  const Result first = host.run(strace, {"-f", "-qq", "-o", log.string(), host.tool().string(), "--publish"},
                                inputB, recorded);
  ASSERT_EQ(first.status, 0);
  ASSERT_EQ(wholeSnapshot(containerIn(recorded), {{"B", fontsB}}), "B");
  std::size_t start = 0;
  const std::vector<SystemCall> calls = systemCalls(log, start);
  ASSERT_GT(start, 0u) << "the end of the input was not seen";
  ASSERT_GT(calls.size() - start, 20u);

  std::map<std::string, int> outcomes;
  for (std::size_t i = start; i < calls.size(); ++i) {
    const SystemCall& call = calls[i];
    const fs::path dataHome = freshDataHome(static_cast<int>(i) + 1);
    const fs::path container = containerIn(dataHome);
    const std::string where = "killed at " + call.name + " #" + std::to_string(call.occurrence);
    const std::string inject = call.name + ":signal=KILL:when=" + std::to_string(call.occurrence);
    const Result killed = host.run(strace, {"-f", "-qq", "-o", "/dev/null", "--inject=" + inject,
                                            host.tool().string(), "--publish"},
                                   inputB, dataHome);
    EXPECT_NE(killed.status, 0) << where << ": the tool was not stopped";

    const auto left = wholeSnapshot(container, {{"A", fontsA}, {"B", fontsB}});
    ASSERT_TRUE(left.has_value()) << where;
    ++outcomes[*left];

    ASSERT_EQ(host.run(host.tool(), {"--publish"}, inputC, dataHome).status, 0) << where;
    EXPECT_EQ(wholeSnapshot(container, {{"C", fontsC}}), "C") << where;
    EXPECT_FALSE(hasTemporaries(container)) << where;
    EXPECT_EQ(entries(fontsDirectory(container)), unite(fileNames(fontsC), fileNames(*left == "A" ? fontsA : fontsB)))
        << where;
    fs::remove_all(dataHome);
  }
  // Kills before and after the switch to the new manifest were both seen.
  EXPECT_GT(outcomes["A"], 0);
  EXPECT_GT(outcomes["B"], 0);
  std::cout << "system calls of a publication killed at: " << calls.size() - start << " (old snapshot left "
            << outcomes["A"] << " times, new " << outcomes["B"] << ")\n";
}
