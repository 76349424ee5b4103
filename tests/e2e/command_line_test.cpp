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
#include "tests/e2e/child_process.h"
#include "tests/e2e/preview_process.h"

using namespace std::chrono_literals;
using preview_process::Child;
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
