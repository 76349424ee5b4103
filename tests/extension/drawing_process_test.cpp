// The drawing library's process: kept between drawings, and ended (and started
// again for the next drawing) when a drawing outlasts its budget, its note is
// cancelled, or the process dies, whatever the library is doing at the time,
// a regular expression the engine cannot interrupt included.
#include "extension/drawing_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <regex>
#include <thread>

#include "core/preview_file_error.h"
#include "extension/diagram_drawing.h"
#include "extension/rendering_error.h"
#include "tests/support/test_support.h"

namespace {

using namespace std::chrono_literals;
using testing_support::TemporaryDirectory;
using testing_support::writeFile;

// Answers with the source and the drawing process's count of drawings, the
// first of which starts the layout engine before the first diagram. "spin"
// runs the drawing library's edge label pattern over a run of blanks, which
// takes minutes; "throw" throws.
constexpr const char* library = R"(
  var drawings = 0;
  var quickLookDiagrams = {draw(source, options, parts) {
    if (source === 'spin') /^(<)?(--|-\.|==)\s+(.+?)\s+(-->|---)/.test('-- ' + '\t '.repeat(4000) + 'x');
    if (source === 'throw') throw new Error('broken');
    drawings++;
    return JSON.stringify({svg: '<svg>' + source + '</svg>', drawings: drawings, parts: parts});
  }};)";

class DrawingProcessTest : public testing::Test {
 protected:
  DrawingProcessTest() { writeFile(path(), library); }
  std::filesystem::path path() const { return directory_ / "library.js"; }

  // The answer without "waited", which says how long the process took to start.
  std::string draw(std::string_view source, std::chrono::milliseconds budget = 10s) {
    std::string answer = drawing_.draw(path(), source, "{}", 7, budget, cancellation_);
    EXPECT_TRUE(std::regex_search(answer, std::regex(R"(^\{"waited":\d+,)"))) << answer;
    return std::regex_replace(answer, std::regex(R"(^\{"waited":\d+,)"), "{");
  }

  TemporaryDirectory directory_;
  DrawingProcess drawing_{testing_support::extensionExecutable()};
  PreviewCancellation cancellation_;
};

long long millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

TEST_F(DrawingProcessTest, DrawsInAProcessOfItsOwnKeptBetweenDrawings) {
  EXPECT_EQ(drawing_.pid(), -1);
  EXPECT_EQ(draw("a"), R"({"svg":"<svg>a</svg>","drawings":2,"parts":7})");
  const int pid = drawing_.pid();
  EXPECT_GT(pid, 0);
  EXPECT_NE(pid, getpid());
  EXPECT_EQ(draw("b\n\"c\""), R"({"svg":"<svg>b\n\"c\"</svg>","drawings":3,"parts":7})");
  EXPECT_EQ(drawing_.pid(), pid);
}

TEST_F(DrawingProcessTest, ADrawingPastItsBudgetEndsTheProcessAndAnswersStopped) {
  EXPECT_EQ(draw("a"), R"({"svg":"<svg>a</svg>","drawings":2,"parts":7})");
  const int pid = drawing_.pid();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(draw("spin", 300ms), DrawingProcess::stoppedAnswer);
  EXPECT_LT(millisecondsSince(started), 300 + 500);
  EXPECT_EQ(drawing_.pid(), -1);
  EXPECT_NE(kill(pid, 0), 0) << "the process outlived its budget";
  // The next drawing starts a new process, whose library counts from the start.
  EXPECT_EQ(draw("b"), R"({"svg":"<svg>b</svg>","drawings":2,"parts":7})");
}

TEST_F(DrawingProcessTest, ACancelledNoteEndsItsDrawingWithinThePollInterval) {
  draw("a");
  const int pid = drawing_.pid();
  std::thread canceller([this] {
    std::this_thread::sleep_for(300ms);
    cancellation_.cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_THROW(draw("spin"), PreviewFileError);
  canceller.join();
  EXPECT_LT(millisecondsSince(started), 300 + 500);
  EXPECT_EQ(drawing_.pid(), -1);
  EXPECT_NE(kill(pid, 0), 0) << "the process outlived its note";
}

TEST_F(DrawingProcessTest, AFailedDrawingFailsAloneAndAProcessThatDiedIsReplaced) {
  EXPECT_EQ(draw("a"), R"({"svg":"<svg>a</svg>","drawings":2,"parts":7})");
  EXPECT_THROW(draw("throw"), RenderingError);
  // The library's context was made again: its count starts over.
  EXPECT_EQ(draw("b"), R"({"svg":"<svg>b</svg>","drawings":1,"parts":7})");
  kill(drawing_.pid(), SIGKILL);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(draw("c"), R"({"svg":"<svg>c</svg>","drawings":2,"parts":7})");
  // A library that cannot be read draws nothing.
  EXPECT_THROW(drawing_.draw(directory_ / "missing.js", "a", "{}", 7, 10s, cancellation_), RenderingError);
}

TEST_F(DrawingProcessTest, NothingDrawsWithoutAnExecutable) {
  DrawingProcess none(std::nullopt);
  EXPECT_THROW(none.draw(path(), "a", "{}", 7, 10s, cancellation_), RenderingError);
  DrawingProcess missing(directory_ / "no-such-executable");
  EXPECT_THROW(missing.draw(path(), "a", "{}", 7, 10s, cancellation_), RenderingError);
  // And a program that is not the extension answers nothing a drawing can use.
  DrawingProcess other(std::filesystem::path("/bin/cat"));
  EXPECT_THROW(other.draw(path(), "a", "{}", 7, 10s, cancellation_), RenderingError);
  EXPECT_EQ(DrawingProcess::bundledExecutable(), std::nullopt) << "a test runs outside the bundle";
}

TEST_F(DrawingProcessTest, APreparationGivesWayAndTheNextDrawingWaitsForWhatItStillDoes) {
  drawing_.prepare(path(), [] { return true; });
  EXPECT_EQ(drawing_.pid(), -1) << "nothing is started for a preparation told to stop";

  bool asked = false;
  drawing_.prepare(path(), [&asked] { return std::exchange(asked, true); });
  EXPECT_FALSE(drawing_.ready(path()));
  EXPECT_GT(drawing_.pid(), 0);
  // The warm-up drew its diagrams before this one.
  const std::string answer = draw("a");
  EXPECT_EQ(answer.substr(0, answer.find(",\"drawings\"")), R"({"svg":"<svg>a</svg>")");
  EXPECT_NE(
      answer.find(",\"drawings\":" + std::to_string(std::size(DiagramDrawing::warmUpSources) + 1) + ","),
      std::string::npos)
      << answer;

  drawing_.reset();
  drawing_.prepare(path(), [] { return false; });
  EXPECT_TRUE(drawing_.ready(path()));
  EXPECT_FALSE(drawing_.ready(directory_ / "other.js"));
}

}  // namespace
