// Diagrams shaped against the drawing library's own patterns (tests/e2e/
// diagram_notes.py), at the library's source limit, through the built
// extension: the library parses them in its own process, which is ended when
// the note is cancelled or its drawing budget is spent, so a note behind one is
// never held up and a preview of one answers within that budget.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "tests/e2e/child_process.h"
#include "tests/e2e/preview_process.h"

namespace {

using namespace std::chrono_literals;
using preview_process::Child;
using testing_support::TemporaryDirectory;

// The drawing library's source limit (limits.diagramSource) and the note's
// drawing budget (limits.diagramMilliseconds).
constexpr long long sourceLimit = 16384;
constexpr auto drawingBudget = 4000ms;
// Ending the drawing process and answering, beyond the budget.
constexpr auto killAllowed = 1500ms;
constexpr auto answerAllowed = 40s;

std::vector<std::string> writeNotes(const std::filesystem::path& directory) {
  return testing_support::generatedNotes("diagram_notes.py", std::to_string(sourceLimit), directory);
}

class DiagramPatterns : public testing::Test {
 protected:
  void SetUp() override {
    shapes_ = writeNotes(notes_.path());
    ASSERT_GE(shapes_.size(), 4u);
    testing_support::writeFile(notes_ / "normal.md",
                               "# A normal note\n\nWith a paragraph and a [link](x.md).\n");
  }

  std::string request(const std::string& id, const std::filesystem::path& file, bool ahead = false) const {
    nlohmann::json line{
        {"id", id}, {"file", file.string()}, {"output", (scratch_ / (id + ".mhtml")).string()}};
    if (ahead) line["ahead"] = true;
    return line.dump();
  }

  // Reads `count` answers: their statuses by id, and when the one named `timed`
  // came.
  static std::map<std::string, std::string> answers(Child& serve, std::size_t count, const std::string& timed,
                                                    std::chrono::steady_clock::time_point& timedAt) {
    std::map<std::string, std::string> statuses;
    while (statuses.size() < count) {
      auto line = serve.readLine(answerAllowed);
      if (!line) break;
      auto answer = nlohmann::json::parse(*line);
      statuses[answer.value("id", "")] = answer.value("status", "");
      if (answer.value("id", "") == timed) timedAt = std::chrono::steady_clock::now();
    }
    return statuses;
  }

  std::string normalPage(const std::string& id) const {
    return preview_process::pageOf(testing_support::readFile(scratch_ / (id + ".mhtml")));
  }

  TemporaryDirectory home_, notes_, scratch_;
  std::vector<std::string> shapes_;
};

long long milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// Each shape is drawing when it is cancelled: the note queued behind it gets
// its page within a second of the cancel.
TEST_F(DiagramPatterns, ACancelledDrawingFreesTheQueueForTheNoteBehindItWithinASecond) {
  Child serve({testing_support::extensionExecutable().string(), "serve"}, home_.path());
  for (const auto& shape : shapes_) {
    ASSERT_TRUE(serve.send(request(shape, notes_ / (shape + ".md"))));
    ASSERT_TRUE(serve.send(request("normal-" + shape, notes_ / "normal.md")));
    // Long enough for the render to reach its diagram, short of the budget.
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(serve.send(nlohmann::json{{"id", shape}, {"cancel", true}}.dump()));
    const auto cancelled = std::chrono::steady_clock::now();
    auto normalAt = cancelled + 1h;
    auto statuses = answers(serve, 2, "normal-" + shape, normalAt);
    EXPECT_TRUE(statuses[shape] == "cancelled" || statuses[shape] == "reply")
        << shape << ": " << statuses[shape];
    ASSERT_EQ(statuses["normal-" + shape], "reply") << shape;
    EXPECT_LT(normalAt - cancelled, 1s) << "the note behind " << shape << " waited "
                                        << milliseconds(normalAt - cancelled) << " ms after the cancel";
    EXPECT_NE(normalPage("normal-" + shape).find("A normal note</h1>"), std::string::npos) << shape;
  }
  serve.closeInput();
  EXPECT_EQ(serve.wait(answerAllowed), 0);
}

// Each shape asked for ahead of the user, drawing when the user asks for
// another note: that note gets its page within a second, and the shape, once
// cancelled, is answered too.
TEST_F(DiagramPatterns, ADrawingAheadOfTheUserGivesWayToTheNoteTheUserAsksForWithinASecond) {
  Child serve({testing_support::extensionExecutable().string(), "serve"}, home_.path());
  for (const auto& shape : shapes_) {
    ASSERT_TRUE(serve.send(request(shape, notes_ / (shape + ".md"), true)));
    std::this_thread::sleep_for(1500ms);
    ASSERT_TRUE(serve.send(request("normal-" + shape, notes_ / "normal.md")));
    const auto asked = std::chrono::steady_clock::now();
    // A shape the library draws quickly may be answered first.
    std::map<std::string, std::string> statuses;
    auto normalAt = asked + 1h;
    while (!statuses.count("normal-" + shape)) {
      auto line = serve.readLine(answerAllowed);
      ASSERT_TRUE(line) << shape << ": no answer";
      auto answer = nlohmann::json::parse(*line);
      statuses[answer.value("id", "")] = answer.value("status", "");
      if (answer.value("id", "") == "normal-" + shape) normalAt = std::chrono::steady_clock::now();
    }
    EXPECT_EQ(statuses["normal-" + shape], "reply") << shape;
    EXPECT_LT(normalAt - asked, 1s) << "the note asked for behind " << shape << " waited "
                                    << milliseconds(normalAt - asked) << " ms";
    EXPECT_NE(normalPage("normal-" + shape).find("A normal note</h1>"), std::string::npos) << shape;
    if (!statuses.count(shape)) {
      ASSERT_TRUE(serve.send(nlohmann::json{{"id", shape}, {"cancel", true}}.dump()));
      auto rest = serve.readLine(answerAllowed);
      ASSERT_TRUE(rest) << shape << ": the ahead request was never answered";
      EXPECT_EQ(nlohmann::json::parse(*rest).value("id", ""), shape) << *rest;
    }
  }
  serve.closeInput();
  EXPECT_EQ(serve.wait(answerAllowed), 0);
}

// A single preview of each shape answers within the drawing budget of what a
// preview of a small diagram takes (starting the process, the scripts and the
// drawing process, which the machine's other work may slow down), with the
// diagram as its source marked too large.
TEST_F(DiagramPatterns, APreviewOfEachShapeAnswersWithinTheDrawingBudget) {
  const auto environment = preview_process::environmentWith(home_.path(), {"LANG=en_US.UTF-8"});
  testing_support::writeFile(notes_ / "small.md", "# Small\n\n```mermaid\ngraph TD\n  A --> B\n```\n");
  for (const auto& shape : shapes_) {
    const auto small = preview_process::runPreview(testing_support::extensionExecutable(),
                                                   (notes_ / "small.md").string(), environment, answerAllowed);
    ASSERT_EQ(small.exitStatus, 0);
    auto run = preview_process::runPreview(testing_support::extensionExecutable(),
                                           (notes_ / (shape + ".md")).string(), environment, answerAllowed);
    EXPECT_EQ(run.exitStatus, 0) << shape;
    EXPECT_LT(run.elapsed, small.elapsed + drawingBudget + killAllowed)
        << shape << " took " << milliseconds(run.elapsed) << " ms, a small diagram "
        << milliseconds(small.elapsed) << " ms";
    EXPECT_NE(run.html.find("<h1"), std::string::npos) << shape;
    EXPECT_EQ(run.html.find("took too long"), std::string::npos) << shape;
  }
}

}  // namespace
