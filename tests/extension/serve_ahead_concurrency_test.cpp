// Requests made ahead of the user ("ahead": true) through the serve loop in
// process, rendered by the real render scripts on the real renderer queue: they
// never hold back an ordinary request, are rendered again when one interrupts
// them, and are cancelled like any other.
#include <gtest/gtest.h>

#include <asio/post.hpp>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "extension/renderer_queue.h"
#include "extension/serve_command.h"
#include "tests/e2e/preview_process.h"
#include "tests/extension/serve_streams.h"
#include "tests/support/test_support.h"

using namespace std::chrono_literals;

namespace {

using serve_streams::AnswerSink;
using serve_streams::LineSource;
using testing_support::writeFile;

// The built bundle's resource directory, holding the real render resources.
const std::filesystem::path resources =
    std::filesystem::path(ZARNOK_APP_DIR) / "Contents/PlugIns/ZarnokQuickLook.appex/Contents/Resources";

// A note that takes the real scripts hundreds of milliseconds even on a fast
// machine: 240 KiB of sections with lists, highlighted code and tables. No math:
// its typesetting has a budget of wall-clock time, which a slow run could pass.
std::string slowNote() {
  std::string note = "# A long note\n\n";
  for (int i = 0; note.size() < 240000; ++i) {
    const std::string n = std::to_string(i);
    note += "## Section " + n + "\n\nSome *emphasis*, a [link](https://example.com/" + n +
            ") and `code` about item " + n + ", with **strong** words.\n\n- one " + n +
            "\n- two\n  - nested\n\n```js\nfunction f" + n + "(x) { return x * " + n +
            " + Math.sqrt(x); }\nconst y" + n + " = [1, 2, 3].map(f" + n +
            ");\n```\n\n| a | b |\n|---|---|\n| " + n + " | ~~" + n + "~~ |\n\n";
  }
  return note;
}

// The renders that reached the engine, by note name: when each started and how
// it ended. Written on the renderer queue, read by the test.
class RenderLog {
 public:
  void started(const std::string& note) {
    std::lock_guard guard(lock_);
    ++starts_[note];
    changed_.notify_all();
  }
  void ended(const std::string& note, bool page) {
    std::lock_guard guard(lock_);
    ends_[note].push_back(page);
    if (page) pages_.push_back(note);
    changed_.notify_all();
  }
  // Waits until `note` has started `count` renders; false when it did not within a minute.
  bool waitStarted(const std::string& note, int count) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, 60s, [&] { return starts_[note] >= count; });
  }
  // Waits until `note` has ended `count` renders, and tells how each ended (true: with a page).
  std::vector<bool> waitEnded(const std::string& note, std::size_t count) {
    std::unique_lock guard(lock_);
    changed_.wait_for(guard, 60s, [&] { return ends_[note].size() >= count; });
    return ends_[note];
  }
  int starts(const std::string& note) {
    std::lock_guard guard(lock_);
    return starts_[note];
  }
  // The notes of the renders that ended with a page, in the order they ended.
  std::vector<std::string> pages() {
    std::lock_guard guard(lock_);
    return pages_;
  }

 private:
  std::mutex lock_;  // guards starts_, ends_ and pages_
  std::condition_variable changed_;
  std::map<std::string, int> starts_;
  std::map<std::string, std::vector<bool>> ends_;
  std::vector<std::string> pages_;
};

// Waits until the renderer queue has taken every job submitted so far and done
// what it does when one ends.
void drainRendererQueue() {
  std::promise<void> reached;
  asio::post(rendererQueue().executor(), [&] { reached.set_value(); });
  reached.get_future().wait();
}

// A serve loop on a thread of its own over the real render, kept warm as the
// command keeps it, with notes of its own; every render is logged.
class AheadServe {
 public:
  AheadServe() {
    writeFile(notes_ / "slow.md", slowNote());
    for (const char* name : {"short", "first", "second", "third"}) {
      writeFile(notes_ / (std::string(name) + ".md"),
                std::string("# The ") + name + " note\n\nA few words.\n");
    }
    PreviewProvider::Services services;
    services.resourceDirectory = [] { return std::optional<std::filesystem::path>(resources); };
    services.render = [this](const PreviewRenderer& renderer, const PreviewUrl& document,
                             const PreviewCancellationPtr& cancellation) {
      const std::string note = std::filesystem::path(document.path()).filename().string();
      log.started(note);
      try {
        PreviewContent content = renderer.render(document, cancellation, rendererQueue().engine());
        log.ended(note, true);
        return content;
      } catch (...) {
        log.ended(note, false);
        throw;
      }
    };
    services.notice = PreviewProvider::notice;
    provider_.emplace(services);
    provider_->keepWarm();
    loop_ = std::thread([this] { runServeCommand(*provider_, in_, out_); });
  }
  ~AheadServe() {
    input_.close();
    loop_.join();
    // The queue prepares the next render once idle; the process must not end
    // while it does, as the engine's globals go first.
    drainRendererQueue();
  }

  void send(const std::string& id, const std::string& note, bool ahead) {
    nlohmann::json line{{"id", id}, {"file", (notes_ / note).string()}, {"output", output(id)}};
    if (ahead) line["ahead"] = true;
    input_.send(line.dump());
  }
  void cancel(const std::string& id) { input_.send(nlohmann::json{{"id", id}, {"cancel", true}}.dump()); }

  // The next answer; a null when none came within two minutes.
  nlohmann::json answer() { return output_.next(120s).value_or(nullptr); }
  // The next `count` answers by id, whatever their order.
  std::map<std::string, nlohmann::json> answers(int count) {
    std::map<std::string, nlohmann::json> byId;
    for (int i = 0; i < count; ++i) {
      nlohmann::json next = answer();
      if (next.is_null()) break;
      byId[next.value("id", "")] = next;
    }
    return byId;
  }

  // The page of the reply written for `id`.
  std::string page(const std::string& id) {
    return preview_process::pageOf(testing_support::readFile(output(id)));
  }

  RenderLog log;

 private:
  std::string output(const std::string& id) const { return (scratch_ / (id + ".mhtml")).string(); }

  testing_support::TemporaryDirectory notes_, scratch_;
  LineSource input_;
  AnswerSink output_;
  std::optional<PreviewProvider> provider_;
  std::istream in_{&input_};
  std::ostream out_{&output_};
  std::thread loop_;
};

nlohmann::json reply(const std::string& id) { return {{"id", id}, {"status", "reply"}, {"output", nullptr}}; }

// The answer without its output path, which the test chose.
nlohmann::json withoutOutput(nlohmann::json answer) {
  if (answer.is_object() && answer.contains("output")) answer["output"] = nullptr;
  return answer;
}

}  // namespace

TEST(ServeAhead, AnOrdinaryRequestSentWhileAnAheadOneRendersIsAnsweredFirstAndTheAheadOneAfter) {
  AheadServe serve;
  serve.send("ahead", "slow.md", true);
  ASSERT_TRUE(serve.log.waitStarted("slow.md", 1));
  serve.send("user", "short.md", false);

  EXPECT_EQ(withoutOutput(serve.answer()), reply("user"));
  EXPECT_NE(serve.page("user").find("The short note</h1>"), std::string::npos);
  EXPECT_EQ(withoutOutput(serve.answer()), reply("ahead"));
  // Ended by the interruption without a page, then rendered whole.
  EXPECT_EQ(serve.log.waitEnded("slow.md", 2), (std::vector<bool>{false, true}));

  // The interrupted request's reply is the page an ordinary request gets.
  serve.send("again", "slow.md", false);
  EXPECT_EQ(withoutOutput(serve.answer()), reply("again"));
  const std::string page = serve.page("ahead");
  EXPECT_NE(page.find("Section 800</h2>"), std::string::npos);
  EXPECT_EQ(page, serve.page("again"));
}

TEST(ServeAhead, AnAheadRequestCancelledWhileItRendersOrWaitsIsAnsweredCancelledAndNotRendered) {
  AheadServe serve;
  // While it renders: its render is ended, and not started again.
  serve.send("rendering", "slow.md", true);
  ASSERT_TRUE(serve.log.waitStarted("slow.md", 1));
  serve.cancel("rendering");
  EXPECT_EQ(serve.answer(), (nlohmann::json{{"id", "rendering"}, {"status", "cancelled"}}));
  EXPECT_EQ(serve.log.waitEnded("slow.md", 1), std::vector<bool>{false});

  // While it waits behind an ordinary render: it never reaches the render.
  serve.send("blocker", "slow.md", false);
  ASSERT_TRUE(serve.log.waitStarted("slow.md", 2));
  serve.send("waiting", "short.md", true);
  serve.cancel("waiting");
  auto answers = serve.answers(2);
  EXPECT_EQ(answers["waiting"], (nlohmann::json{{"id", "waiting"}, {"status", "cancelled"}}));
  EXPECT_EQ(withoutOutput(answers["blocker"]), reply("blocker"));
  drainRendererQueue();
  EXPECT_EQ(serve.log.starts("short.md"), 0);
  EXPECT_EQ(serve.log.starts("slow.md"), 2);
}

TEST(ServeAhead, AheadRequestsRenderInTheOrderTheyCameAfterAnOrdinaryOneSentBehindThem) {
  AheadServe serve;
  serve.send("blocker", "slow.md", false);
  ASSERT_TRUE(serve.log.waitStarted("slow.md", 1));
  serve.send("first", "first.md", true);
  serve.send("second", "second.md", true);
  serve.send("third", "third.md", true);
  serve.send("user", "short.md", false);

  auto answers = serve.answers(5);
  for (const char* id : {"blocker", "first", "second", "third", "user"}) {
    EXPECT_EQ(withoutOutput(answers[id]), reply(id));
  }
  EXPECT_EQ(serve.log.pages(),
            (std::vector<std::string>{"slow.md", "short.md", "first.md", "second.md", "third.md"}));
  EXPECT_NE(serve.page("third").find("The third note</h1>"), std::string::npos);
}
