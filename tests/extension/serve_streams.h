#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <streambuf>
#include <string>

// The two ends of a serve loop run in process, for the test to hand it lines and
// read its answers as they come.
namespace serve_streams {

using namespace std::chrono_literals;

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

}  // namespace serve_streams
