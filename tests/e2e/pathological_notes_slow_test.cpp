// Notes shaped to make Markdown parsers and the math typesetter quadratic,
// exponential or recursive, each at the document limit, through one real
// `ZarnokQuickLook serve`: every one is answered with a page or the "limit"
// notice, never the timeout or failure notice and never not at all; the note
// holding U+0000 is not text and gets the encoding notice, by design. How fast
// they are is bench/pathological_bench.sh's to say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/preview_files.h"
#include "extension/preview_provider.h"
#include "tests/e2e/child_process.h"
#include "tests/e2e/preview_process.h"

namespace {

using namespace std::chrono_literals;
using preview_process::Child;
using testing_support::TemporaryDirectory;

// Far beyond the extension's own 15-second timeout: only a request that is
// never answered at all runs into it.
constexpr auto answerAllowed = 40s;

// The whole extension process, whatever it renders.
constexpr long long peakAllowedKiB = 512 * 1024;

// The process's peak resident set (VmHWM), or -1.
long long peakResidentKiB(pid_t pid) {
  std::istringstream status(testing_support::readFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6));
  }
  return -1;
}

PreviewRenderer::Messages englishMessages() {
  const auto path =
      testing_support::extensionExecutable().parent_path().parent_path() / "Resources/Preview/languages.json";
  return nlohmann::json::parse(testing_support::readFile(path)).at("en").get<PreviewRenderer::Messages>();
}

// Runs the shared generator list (only the generators named, when any are);
// returns the names of the notes it wrote.
std::vector<std::string> writeNotes(const std::filesystem::path& directory, long long size,
                                    const std::vector<std::string>& only = {}) {
  return testing_support::generatedNotes("pathological_notes.py", std::to_string(size), directory, only);
}

TEST(PathologicalNotes, EveryNoteAtTheDocumentLimitIsAnsweredWithAPageOrTheLimitNotice) {
  TemporaryDirectory home, notes, smallNotes, scratch;
  auto names = writeNotes(notes.path(), PreviewFiles::documentLimit);
  ASSERT_GT(names.size(), 40u) << "the generator wrote too few notes";
  // The shapes that once backtracked inside a regular expression, at a quarter
  // of the limit too: a render past its cancel grew with the square of the
  // note, so both sizes show a bound that holds.
  const std::vector<std::string> regexShapes = {"regex-nesting-markers-then-blanks",
                                                "regex-callout-title-blanks", "regex-cell-style-blanks",
                                                "regex-front-matter-blank-line"};
  ASSERT_EQ(writeNotes(smallNotes.path(), 64 * 1024, regexShapes), regexShapes);
  std::vector<std::filesystem::path> paths;
  for (const auto& name : names) paths.push_back(notes / (name + ".md"));
  for (const auto& name : regexShapes) {
    names.push_back(name + "-64k");
    paths.push_back(smallNotes / (name + ".md"));
  }

  const auto messages = englishMessages();
  const std::string limitNotice = PreviewProvider::notice("limit", messages).html;
  const std::vector<std::string> failureKeys = {"timeout", "failed", "file", "encoding"};
  std::map<std::string, std::string> failureNotices;
  for (const auto& key : failureKeys) failureNotices[key] = PreviewProvider::notice(key, messages).html;
  // Notes refused by design, with the notice they must get.
  const std::map<std::string, std::string> refused = {{"nul-characters", "encoding"}};
  ASSERT_NE(std::find(names.begin(), names.end(), "nul-characters"), names.end());

  Child serve({testing_support::extensionExecutable().string(), "serve"}, home.path());
  int pages = 0, limits = 0;
  std::string slowestName;
  std::chrono::steady_clock::duration slowest{};
  // One request at a time: each render gets the queue to itself, so a slow one
  // cannot push the next past its timeout.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const auto& name = names[i];
    const auto& note = paths[i];
    ASSERT_LE(std::filesystem::file_size(note), static_cast<std::uintmax_t>(PreviewFiles::documentLimit)) << name;
    const std::string output = (scratch / (name + ".mhtml")).string();
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(serve.send(nlohmann::json{{"id", name}, {"file", note.string()}, {"output", output}}.dump()));
    auto line = serve.readLine(answerAllowed);
    const auto elapsed = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(line) << name << ": no answer within the allowed time";
    if (elapsed > slowest) {
      slowest = elapsed;
      slowestName = name;
    }
    auto answer = nlohmann::json::parse(*line);
    ASSERT_EQ(answer.value("id", ""), name);
    ASSERT_EQ(answer.value("status", ""), "reply") << name << ": " << *line;
    const std::string page = preview_process::pageOf(testing_support::readFile(output));
    ASSERT_NE(page.find("</html>"), std::string::npos) << name << ": not a whole page";
    if (const auto notice = refused.find(name); notice != refused.end()) {
      EXPECT_EQ(page, failureNotices.at(notice->second)) << name << " must get the " << notice->second << " notice";
      continue;
    }
    if (page == limitNotice) {
      ++limits;
      continue;
    }
    for (const auto& [key, notice] : failureNotices)
      EXPECT_NE(page, notice) << name << " answered the " << key << " notice";
    ++pages;
  }
  // The most the process ever held, every render above included: a note at
  // the document limit costs a bounded page, not one its references multiply.
  const long long peakKiB = peakResidentKiB(serve.pid());
  EXPECT_GT(peakKiB, 0);
  EXPECT_LT(peakKiB, peakAllowedKiB);
  serve.closeInput();
  EXPECT_EQ(serve.wait(answerAllowed), 0);

  std::cout << "pathological notes at " << PreviewFiles::documentLimit << " bytes: " << names.size()
            << " inputs, " << pages << " pages, " << limits << " limit notices, " << refused.size()
            << " refused; slowest " << slowestName << " "
            << std::chrono::duration_cast<std::chrono::milliseconds>(slowest).count()
            << " ms (wall, one serve); peak resident memory " << peakKiB / 1024 << " MiB\n";
}

}  // namespace

namespace {

// The shapes that once held the renderer inside a regular expression or a
// page that grew without bound, each cancelled right after a normal note was
// queued behind it: the normal note is answered within a second of the cancel,
// since no call of the scripts on a note within the document limit runs long
// enough to hold the queue.
TEST(PathologicalNotes, ACancelledRenderFreesTheQueueForTheNoteBehindItWithinASecond) {
  TemporaryDirectory home, notes, scratch;
  const std::vector<std::string> shapes = {"regex-nesting-markers-then-blanks", "regex-callout-title-blanks",
                                           "regex-cell-style-blanks", "regex-front-matter-blank-line",
                                           "links-sharing-a-long-reference"};
  ASSERT_EQ(writeNotes(notes.path(), PreviewFiles::documentLimit, shapes), shapes);
  testing_support::writeFile(notes / "normal.md", "# A normal note\n\nWith a paragraph and a [link](x.md).\n");
  Child serve({testing_support::extensionExecutable().string(), "serve"}, home.path());
  for (const auto& shape : shapes) {
    const auto request = [&](const std::string& id, const std::filesystem::path& file) {
      return nlohmann::json{{"id", id}, {"file", file.string()}, {"output", (scratch / (id + ".mhtml")).string()}}
          .dump();
    };
    ASSERT_TRUE(serve.send(request(shape, notes / (shape + ".md"))));
    ASSERT_TRUE(serve.send(request("normal-" + shape, notes / "normal.md")));
    ASSERT_TRUE(serve.send(nlohmann::json{{"id", shape}, {"cancel", true}}.dump()));
    const auto cancelled = std::chrono::steady_clock::now();
    std::map<std::string, std::string> statuses;
    std::chrono::steady_clock::duration normalAnswered{};
    while (statuses.size() < 2) {
      auto line = serve.readLine(answerAllowed);
      ASSERT_TRUE(line) << shape << ": no answer";
      auto answer = nlohmann::json::parse(*line);
      statuses[answer.value("id", "")] = answer.value("status", "");
      if (answer.value("id", "") == "normal-" + shape) normalAnswered = std::chrono::steady_clock::now() - cancelled;
    }
    // The cancel may come after the render ended: then it is a page.
    EXPECT_TRUE(statuses[shape] == "cancelled" || statuses[shape] == "reply") << shape << ": " << statuses[shape];
    EXPECT_EQ(statuses["normal-" + shape], "reply") << shape;
    EXPECT_LT(normalAnswered, 1s) << "the note behind " << shape << " waited "
                                  << std::chrono::duration_cast<std::chrono::milliseconds>(normalAnswered).count()
                                  << " ms";
    const std::string page =
        preview_process::pageOf(testing_support::readFile(scratch / ("normal-" + shape + ".mhtml")));
    EXPECT_NE(page.find("A normal note</h1>"), std::string::npos) << shape;
  }
  serve.closeInput();
  EXPECT_EQ(serve.wait(answerAllowed), 0);
}

}  // namespace
