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
#include <optional>
#include <set>
#include <thread>

#include "extension/serve_request.h"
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
  // Takes away the directory that holds the preview directory. The next test removes only the
  // preview directory itself and expects a notice with status 0 instead.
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
  // The word "slow" makes the fixture script spin for about a second, so the signal can arrive
  // while the note is still being rendered.
  writeFile(notes / "note.md", "slow note\n");
  for (int number : {SIGINT, SIGTERM}) {
    Child child({bundle.executable().string(), "preview", (notes / "note.md").string(), "--output",
                 (scratch / "reply.mhtml").string()},
                home.path());
    // Up to 1000 waits of 5 ms, about 5 seconds, for the handler to be installed. Before that the
    // signal's default action would kill the process, and wait() would return -1 rather than 130.
    for (int i = 0; i < 1000 && !child.catches(number); ++i) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(child.catches(number));
    child.signal(number);
    // wait() gives -1 for a child that a signal ended, so 130 shows that the process handled the
    // signal and exited by itself.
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
  // The cancelled request is sent first, and its script runs for about a second, which leaves time
  // for the cancel line sent after all six requests.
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
  // A cancel line names its request by id alone and gets no answer of its own: the id is still
  // counted once, with the status "cancelled".
  child.send(R"({"id": "slow-cancelled", "cancel": true})");
  child.send("not json");  // no id to answer: skipped
  // End of input tells serve that no more requests will come; it still has to answer those it has
  // read and then exit with 0. The read loop below relies on that exit to see the end of the
  // output.
  child.closeInput();

  // The count is kept apart from the status because a second answer for an id would merely
  // overwrite its entry in `statuses`.
  std::map<std::string, int> answers;
  std::map<std::string, std::string> statuses;
  // Answers are matched by id, so their order does not matter. The output is drained before the
  // exit is awaited, so a full pipe cannot hold the child up.
  while (auto line = child.readLine()) {
    auto answer = nlohmann::json::parse(*line);
    ASSERT_TRUE(answer["id"].is_string()) << *line;
    ++answers[answer["id"]];
    statuses[answer["id"]] = answer["status"];
  }
  EXPECT_EQ(child.wait(60s), 0);
  // This has to come before the loop: operator[] adds an entry of 0 for an id without an answer,
  // which would change the size being compared.
  EXPECT_EQ(answers.size(), requests.size());
  for (const auto& r : requests) {
    EXPECT_EQ(answers[r.id], 1) << r.id;
    EXPECT_EQ(statuses[r.id], r.expectedStatus) << r.id;
    if (r.expectedStatus == "reply") {
      std::string page = preview_process::pageOf(testing_support::readFile(scratch / (r.id + ".mhtml")));
      EXPECT_NE(page.find("</html>"), std::string::npos) << r.id;
    }
  }
}

TEST(ServeCommand, MalformedLinesNeverEndTheProcessAndEveryValidRequestIsAnswered) {
  FixtureBundle bundle(fixtureResources);
  TemporaryDirectory home, notes, scratch;
  writeFile(notes / "note.md", "note\n");
  const std::string note = (notes / "note.md").string();
  const std::string output = (scratch / "out.mhtml").string();
  auto request = [&](const std::string& id) {
    const std::string reply = (scratch / (id + ".mhtml")).string();
    return nlohmann::json{{"id", id}, {"file", note}, {"output", reply}}.dump();
  };
  // Joins text instead of building a JSON object, so that `members` can hold what a valid request
  // may not. `id` is inserted as it is and must need no escaping.
  auto withId = [&](const std::string& id, const std::string& members) {
    return R"({"id": ")" + id + R"(", )" + members + "}";
  };
  const std::string file = nlohmann::json(note).dump();
  const std::string out = nlohmann::json(output).dump();

  // Each malformed line, and the id its "failed" answer carries; none when the
  // line has no usable id and must be skipped.
  struct Malformed {
    std::string line;
    std::optional<std::string> failedId;
  };
  // What decides between the two outcomes is whether serve gets a usable id from the line. The
  // "too-long" line is a complete request, but its trailing spaces take it past lineLimit, so it
  // is skipped like the unparsable ones. The "deep" line nests 200000 arrays in an extra member:
  // serve has to survive it and still answer for its id.
  const std::vector<Malformed> malformed = {
      {"not json", std::nullopt},
      {"", std::nullopt},
      {" \t\r", std::nullopt},
      {"{", std::nullopt},
      {"[]", std::nullopt},
      {R"("id")", std::nullopt},
      {R"({"file": )" + file + R"(, "output": )" + out + "}", std::nullopt},
      {R"({"id": 7, "file": )" + file + R"(, "output": )" + out + "}", std::nullopt},
      {R"({"id": "", "file": )" + file + R"(, "output": )" + out + "}", std::nullopt},
      {R"({"id": null, "cancel": true})", std::nullopt},
      {std::string(R"({"id": "raw-nul)") + '\0' + R"(", "cancel": true})", std::nullopt},
      {"{\"id\": \"bad-\xff\xfe\", \"cancel\": true}", std::nullopt},
      {R"({"id": "\ud800", "cancel": true})", std::nullopt},
      {request("too-long") + std::string(ServeRequest::lineLimit, ' '), std::nullopt},
      {std::string(ServeRequest::lineLimit + 10, '['), std::nullopt},
      {withId("cancel-yes", R"("cancel": "yes")"), "cancel-yes"},
      {withId("cancel-null", R"("cancel": null)"), "cancel-null"},
      {withId("cancel-number", R"("cancel": 1)"), "cancel-number"},
      {withId("no-file", R"("output": )" + out), "no-file"},
      {withId("no-output", R"("file": )" + file), "no-output"},
      {withId("file-number", R"("file": 7, "output": )" + out), "file-number"},
      {withId("empty-file", R"("file": "", "output": )" + out), "empty-file"},
      {withId("empty-output", R"("file": )" + file + R"(, "output": "")"), "empty-output"},
      {withId("nul-file", R"("file": )" + nlohmann::json(note + std::string(1, '\0') + ".md").dump() +
                              R"(, "output": )" + out),
       "nul-file"},
      {withId("nul-output", R"("file": )" + file + R"(, "output": )" +
                                nlohmann::json(output + std::string(1, '\0') + "x").dump()),
       "nul-output"},
      {withId("deep", R"("x": )" + std::string(200000, '[') + std::string(200000, ']')), "deep"},
  };

  Child child({bundle.executable().string(), "serve"}, home.path());
  std::set<std::string> valid;
  // ASSERT_TRUE in a lambda leaves only the lambda: after a failed send the id is not recorded and
  // the test itself goes on.
  auto sendValid = [&](const std::string& id) {
    ASSERT_TRUE(child.send(request(id)));
    valid.insert(id);
  };
  // A request padded to the very limit is still a request.
  const std::string padded = request("padded");
  // Drops the closing brace, pads with spaces and puts the brace back: for a request of n bytes,
  // (n - 1) + (lineLimit - n) + 1 is exactly lineLimit, not counting the newline that send() adds.
  ASSERT_TRUE(child.send(padded.substr(0, padded.size() - 1) +
                         std::string(ServeRequest::lineLimit - padded.size(), ' ') + "}"));
  valid.insert("padded");
  // A valid request goes before each malformed line and valid-last follows the final one, so a
  // line that upset the reading of its successor would show up as a missing reply.
  for (std::size_t i = 0; i < malformed.size(); ++i) {
    sendValid("valid-" + std::to_string(i));
    ASSERT_TRUE(child.send(malformed[i].line)) << "serve stopped reading at line " << i;
  }
  sendValid("valid-last");
  child.closeInput();

  std::map<std::string, std::vector<std::string>> statuses;
  // Waiting 60 seconds without a whole line ends the loop just as the end of output does; the
  // checks below then report the ids left without an answer.
  while (auto line = child.readLine(60s)) {
    auto answer = nlohmann::json::parse(*line);
    ASSERT_TRUE(answer["id"].is_string()) << *line;
    statuses[answer["id"]].push_back(answer["status"]);
  }
  EXPECT_EQ(child.wait(60s), 0);
  for (const auto& id : valid) {
    EXPECT_EQ(statuses[id], std::vector<std::string>{"reply"}) << id;
    // Removing what has been checked leaves only unexpected answers for the last loop. It also
    // drops the empty entry that operator[] made for a missing id, which would otherwise be
    // reported there as well.
    statuses.erase(id);
  }
  for (const auto& m : malformed) {
    // A skipped line has no id to look up. Had one been answered all the same, say under
    // "too-long", its entry would remain for the loop below to report.
    if (!m.failedId) continue;
    EXPECT_EQ(statuses[*m.failedId], std::vector<std::string>{"failed"}) << *m.failedId;
    statuses.erase(*m.failedId);
  }
  for (const auto& [id, answers] : statuses) ADD_FAILURE() << "unexpected answer for " << id;
}

TEST(ServeCommand, AnOutputThatIsTheNoteOrALinkLeavesBothTheNoteAndTheLinkedFileAlone) {
  FixtureBundle bundle(fixtureResources);
  TemporaryDirectory home, notes, elsewhere;
  const auto note = notes / "note.md";
  const auto victim = elsewhere / "victim.txt";
  writeFile(note, "the note\n");
  writeFile(victim, "someone else's file\n");
  std::filesystem::create_symlink(victim, notes / "linked.mhtml");
  // The note by its own name and as a file: URI, and a link to a file elsewhere.
  struct Request {
    std::string id, file, output, status;
  };
  // Writing over the note itself is refused, whether the note is named by path or by URI. A link
  // as output is accepted, but the page must replace the link and not go through it.
  const std::vector<Request> requests = {
      {"over-note", note.string(), note.string(), "failed"},
      {"over-note-by-uri", "file://" + note.string(), note.string(), "failed"},
      {"through-link", note.string(), (notes / "linked.mhtml").string(), "reply"},
  };
  Child child({bundle.executable().string(), "serve"}, home.path());
  for (const auto& r : requests) {
    ASSERT_TRUE(child.send(nlohmann::json{{"id", r.id}, {"file", r.file}, {"output", r.output}}.dump()));
  }
  child.closeInput();
  std::map<std::string, std::string> statuses;
  while (auto line = child.readLine(60s)) {
    auto answer = nlohmann::json::parse(*line);
    statuses[answer["id"]] = answer["status"];
  }
  EXPECT_EQ(child.wait(60s), 0);
  for (const auto& r : requests) EXPECT_EQ(statuses[r.id], r.status) << r.id;
  EXPECT_EQ(testing_support::readFile(note), "the note\n");
  EXPECT_EQ(testing_support::readFile(victim), "someone else's file\n");
  // is_symlink looks at the name itself without following it. Together with the unchanged victim
  // above and the page found under this name below, it shows that the link was replaced.
  EXPECT_FALSE(std::filesystem::is_symlink(notes / "linked.mhtml"));
  EXPECT_NE(preview_process::pageOf(testing_support::readFile(notes / "linked.mhtml")).find("</html>"),
            std::string::npos);
}
