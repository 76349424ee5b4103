// The serve loop in process, with a fake render and streams the test controls,
// so that the moments between an answer and the next line can be held open.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <streambuf>
#include <thread>

#include "extension/serve_command.h"
#include "tests/support/test_support.h"

using namespace std::chrono_literals;

namespace {

// Standard input of the serve loop: lines the test hands over, one read at a
// time; end of input once closed.
class LineSource : public std::streambuf {
 public:
  void send(const std::string& line) {
    std::lock_guard guard(lock_);
    pending_.push_back(line + "\n");
    ready_.notify_all();
  }
  void close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    ready_.notify_all();
  }

 protected:
  int_type underflow() override {
    std::unique_lock guard(lock_);
    ready_.wait(guard, [&] { return !pending_.empty() || closed_; });
    if (pending_.empty()) return traits_type::eof();
    current_ = std::move(pending_.front());
    pending_.pop_front();
    setg(current_.data(), current_.data(), current_.data() + current_.size());
    return traits_type::to_int_type(current_.front());
  }

 private:
  std::mutex lock_;  // guards pending_ and closed_
  std::condition_variable ready_;
  std::deque<std::string> pending_;
  bool closed_ = false;
  std::string current_;  // the reading thread's alone
};

// Standard output of the serve loop. Each answer is handed to the test when it
// is flushed; while `hold` is on, the writing thread then stays in the flush
// until the test lets go, as a writer on a slow pipe would.
class AnswerSink : public std::streambuf {
 public:
  void hold(bool on) {
    std::lock_guard guard(lock_);
    holding_ = on;
    changed_.notify_all();
  }
  // The next answer, or nothing when none came within `allowed`.
  std::optional<nlohmann::json> next(std::chrono::milliseconds allowed = 20s) {
    std::unique_lock guard(lock_);
    if (!changed_.wait_for(guard, allowed, [&] { return !answers_.empty(); })) return std::nullopt;
    auto answer = nlohmann::json::parse(answers_.front());
    answers_.pop_front();
    return answer;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) written_.push_back(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override {
    std::unique_lock guard(lock_);
    for (auto end = written_.find('\n'); end != std::string::npos; end = written_.find('\n')) {
      answers_.push_back(written_.substr(0, end));
      written_.erase(0, end + 1);
    }
    changed_.notify_all();
    changed_.wait(guard, [&] { return !holding_; });
    return 0;
  }

 private:
  std::mutex lock_;  // guards answers_, holding_ and written_
  std::condition_variable changed_;
  std::deque<std::string> answers_;
  bool holding_ = false;
  std::string written_;
};

// A serve loop on a thread of its own over a provider whose render answers at
// once and counts its calls.
class ServeLoop {
 public:
  ServeLoop() {
    PreviewProvider::Services services;
    services.resourceDirectory = [] {
      return std::optional<std::filesystem::path>("/nonexistent-resources");
    };
    services.render = [this](auto&&...) {
      ++renders_;
      return PreviewContent{"<p>rendered</p>", {}};
    };
    services.notice = PreviewProvider::notice;
    provider_.emplace(services);
    loop_ = std::thread([this] { status_ = runServeCommand(*provider_, in_, out_); });
  }
  ~ServeLoop() {
    output.hold(false);
    input.close();
    loop_.join();
  }

  std::string request(const std::string& id) {
    return nlohmann::json{
        {"id", id}, {"file", (notes_ / "note.md").string()}, {"output", (notes_ / "out").string()}}
        .dump();
  }
  int renders() const { return renders_; }

  LineSource input;
  AnswerSink output;

 private:
  testing_support::TemporaryDirectory notes_;
  std::atomic<int> renders_ = 0;
  std::optional<PreviewProvider> provider_;
  std::istream in_{&input};
  std::ostream out_{&output};
  int status_ = -1;
  std::thread loop_;
};

}  // namespace

TEST(ServeCommandConcurrency, AnIdIsFreeForANewRequestAsSoonAsItsAnswerIsOut) {
  ServeLoop serve;
  serve.output.hold(true);
  serve.input.send(serve.request("same"));
  auto first = serve.output.next();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["status"], "reply");

  // The first answer has reached the reader while its writer is still in the
  // flush. A caller may reuse the id now: the new request must be rendered,
  // not refused as a duplicate of the one already answered.
  serve.input.send(serve.request("same"));
  for (int i = 0; i < 2000 && serve.renders() < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(serve.renders(), 2);
  serve.output.hold(false);
  auto second = serve.output.next();
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["id"], "same");
  EXPECT_EQ((*second)["status"], "reply");
}
