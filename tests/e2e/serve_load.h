#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/preview_files.h"
#include "extension/preview_provider.h"
#include "tests/e2e/child_process.h"
#include "tests/e2e/preview_process.h"
#include "tests/support/test_images.h"

// A burst of mixed requests through one real `ZarnokQuickLook serve`, and what
// the process looks like between bursts. Shared by the load test and its smaller
// form that runs under ThreadSanitizer.
namespace serve_load {

using namespace std::chrono_literals;

// Render scripts that stamp each page with the render's start and end
// (milliseconds of the engine's clock), so that overlapping renders show; every
// render takes at least 2 ms so that the stamps are intervals, not points. A
// note containing "slow" takes 100 ms, one containing "stall" would take 18 s:
// its request times out at 15 s, which stops the render, and the requests queued
// behind it with time left are rendered.
// Image references `![](…)` go through the host's image callback.
inline const std::vector<std::pair<std::string, std::string>> fixtureResources = {
    {"resources.json", R"({"scripts": ["render.js"], "fonts": {}})"},
    {"render.js", R"(
      function busy(ms) { var until = Date.now() + ms; while (Date.now() < until) {} }
      function quickLookRender(text, messages, image, more) {
        var start = Date.now();
        if (text.indexOf("stall") >= 0) busy(18000);
        if (text.indexOf("slow") >= 0) busy(100);
        busy(2);
        var images = "", pattern = /!\[\]\(([^)]*)\)/g, found;
        while ((found = pattern.exec(text)) !== null) {
          var name = image(found[1]);
          if (typeof name === "string") images += '<img src="cid:' + name + '">';
        }
        return { html: '<p class="render" data-start="' + start + '" data-end="' + Date.now() + '">' +
                       text.length + '</p>' + images, warning: "" };
      })"},
    {"preview.css", "body { margin: 0; }"},
};

// What a request of the burst must be answered with.
enum class Expect { page, pageWithImage, fileNotice, limitNotice, timeoutNotice, cancelled };

struct Request {
  std::string id;
  std::string file;
  Expect expect;
  bool cancel = false;  // a cancel line follows the request at once
  // Time to wait before sending the next request: each request reaches the
  // renderer queue from its own thread, so only a pause fixes their order there.
  std::chrono::milliseconds pauseAfter{0};
};

// The process's open descriptors, resident memory and threads of its own (the
// engine starts and ends compiler and collector helpers as it sees fit; they are
// not counted).
struct Footprint {
  int descriptors = 0;
  long residentKiB = 0;
  int threads = 0;
  std::string threadNames;  // every thread's, helpers too, for a failure to show
};

inline bool isEngineHelper(const std::string& name) {
  return name.rfind("JITWorker", 0) == 0 || name.rfind("HeapHelper", 0) == 0 || name == "s Signal Sender";
}

inline Footprint footprintOf(pid_t pid) {
  Footprint footprint;
  const std::string proc = "/proc/" + std::to_string(pid);
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(proc + "/fd")) ++footprint.descriptors;
  const std::string status = testing_support::readFile(proc + "/status");
  auto field = [&](const std::string& name) {
    auto at = status.find(name + ":");
    return at == std::string::npos ? -1L : std::stol(status.substr(at + name.size() + 1));
  };
  footprint.residentKiB = field("VmRSS");
  for (const auto& task : std::filesystem::directory_iterator(proc + "/task")) {
    std::string name = testing_support::readFile(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    if (!isEngineHelper(name)) ++footprint.threads;
    footprint.threadNames += (footprint.threadNames.empty() ? "" : ", ") + name;
  }
  return footprint;
}

// The notes of a burst, written once into a folder of their own.
class Notes {
 public:
  Notes() {
    using testing_support::writeFile;
    writeFile(folder_ / "note.md", "# Note\n\nSome text.\n");
    writeFile(folder_ / "slow.md", "# A slow note\n");
    writeFile(folder_ / "stall.md", "# A note that stalls the renderer\n");
    writeFile(folder_ / "pictures.md", "# Pictures\n\n![](img/a.png) ![](img/missing.png) ![](../outside.png)\n");
    writeFile(folder_ / "img/a.png", testing_support::pngImage(16, 16));
    writeFile(folder_ / "other.txt", "# Markdown by content, not by name\n");
    writeFile(folder_ / "big.md", std::string(PreviewFiles::documentLimit, 'a'));
    writeFile(folder_ / "too-big.md", std::string(PreviewFiles::documentLimit + 1, 'a'));
  }
  std::string operator/(const std::string& name) const { return (folder_ / name).string(); }

 private:
  testing_support::TemporaryDirectory folder_;
};

// `count` requests of every kind, a tenth of them cancelled; ids carry `round`.
inline std::vector<Request> mixedBurst(const Notes& notes, int round, int count) {
  std::vector<Request> requests;
  for (int i = 0; i < count; ++i) {
    const std::string id = "r" + std::to_string(round) + "-" + std::to_string(i);
    switch (i % 10) {
      case 4: requests.push_back({id, notes / "pictures.md", Expect::pageWithImage}); break;
      case 5: requests.push_back({id, notes / ("missing-" + std::to_string(i) + ".md"), Expect::fileNotice}); break;
      case 6: requests.push_back({id, notes / "other.txt", Expect::fileNotice}); break;
      case 7: requests.push_back({id, notes / "big.md", Expect::page}); break;
      case 8: requests.push_back({id, notes / "too-big.md", Expect::limitNotice}); break;
      case 9: requests.push_back({id, notes / "slow.md", Expect::cancelled, true}); break;
      default: requests.push_back({id, "file://" + (notes / "note.md"), Expect::page}); break;
    }
  }
  return requests;
}

// The start and end stamps of one render.
struct RenderInterval {
  long long start = 0, end = 0;
};

// Drives one serve process; checks every answer against its request.
class Server {
 public:
  Server(const std::filesystem::path& executable, const std::vector<std::string>& environment = {})
      : child_({executable.string(), "serve"}, home_.path(), environment) {
    const auto path = executable.parent_path().parent_path() / "Resources/Preview/languages.json";
    auto messages =
        nlohmann::json::parse(testing_support::readFile(path)).at("en").get<PreviewRenderer::Messages>();
    for (const char* key : {"file", "limit", "timeout", "failed"}) {
      notices_[key] = PreviewProvider::notice(key, messages).html;
    }
  }

  pid_t pid() const { return child_.pid(); }

  // Sends every request at once (cancel lines right behind theirs), then reads
  // until each is answered, allowing `allowed` per answer. Checks that each is
  // answered exactly once, as its kind expects. Returns the number answered.
  int burst(const std::vector<Request>& requests, std::chrono::steady_clock::duration allowed = 40s) {
    std::map<std::string, const Request*> byId;
    for (const auto& request : requests) {
      byId[request.id] = &request;
      const std::string output = (scratch_ / (request.id + ".mhtml")).string();
      EXPECT_TRUE(child_.send(nlohmann::json{{"id", request.id}, {"file", request.file}, {"output", output}}.dump()));
      if (request.cancel) {
        EXPECT_TRUE(child_.send(nlohmann::json{{"id", request.id}, {"cancel", true}}.dump()));
      }
      std::this_thread::sleep_for(request.pauseAfter);
    }
    std::set<std::string> answered;
    while (answered.size() < requests.size()) {
      auto line = child_.readLine(allowed);
      if (!line) {
        ADD_FAILURE() << "no answer for " << requests.size() - answered.size() << " requests";
        break;
      }
      auto answer = nlohmann::json::parse(*line);
      const std::string id = answer.value("id", "");
      auto found = byId.find(id);
      if (found == byId.end()) {
        ADD_FAILURE() << "answer for an unknown request: " << *line;
        continue;
      }
      if (!answered.insert(id).second) ADD_FAILURE() << "answered twice: " << *line;
      check(*found->second, answer);
    }
    return static_cast<int>(answered.size());
  }

  // A blank line: the serve loop reaps the threads of answered requests
  // before it reads on. A worker reports itself answered only after its answer
  // is out, so the line waits until the last one has had time to.
  void settle() {
    std::this_thread::sleep_for(300ms);
    child_.send("");
    std::this_thread::sleep_for(300ms);
  }

  int finish() {
    child_.closeInput();
    return child_.wait(60s);
  }

  const std::vector<RenderInterval>& intervals() const { return intervals_; }

 private:
  void check(const Request& request, const nlohmann::json& answer) {
    const std::string status = answer.value("status", "");
    if (request.expect == Expect::cancelled) {
      EXPECT_EQ(status, "cancelled") << request.id << " " << answer.dump();
      return;
    }
    ASSERT_EQ(status, "reply") << request.id << " " << answer.dump();
    const std::string mhtml = testing_support::readFile(answer.value("output", ""));
    const std::string page = preview_process::pageOf(mhtml);
    switch (request.expect) {
      case Expect::fileNotice: EXPECT_EQ(page, notices_["file"]) << request.id; return;
      case Expect::limitNotice: EXPECT_EQ(page, notices_["limit"]) << request.id; return;
      case Expect::timeoutNotice: EXPECT_EQ(page, notices_["timeout"]) << request.id; return;
      default: break;
    }
    static const std::regex stamps(R"re(class="render" data-start="(\d+)" data-end="(\d+)")re");
    std::smatch match;
    if (!std::regex_search(page, match, stamps)) {
      ADD_FAILURE() << request.id << " is not a rendered page: " << page.substr(0, 400);
      return;
    }
    intervals_.push_back({std::stoll(match[1]), std::stoll(match[2])});
    std::size_t images = 0;
    for (auto at = mhtml.find("Content-ID: <image-"); at != std::string::npos;
         at = mhtml.find("Content-ID: <image-", at + 1)) {
      ++images;
    }
    EXPECT_EQ(images, request.expect == Expect::pageWithImage ? 1u : 0u) << request.id;
  }

  testing_support::TemporaryDirectory home_, scratch_;
  preview_process::Child child_;
  std::map<std::string, std::string> notices_;
  std::vector<RenderInterval> intervals_;
};

// Renders ran one at a time: sorted by start, none begins before the one before
// it ended. Returns the first overlap found, as text, or empty.
inline std::string firstOverlap(std::vector<RenderInterval> intervals) {
  std::sort(intervals.begin(), intervals.end(), [](auto& a, auto& b) { return a.start < b.start; });
  for (std::size_t i = 1; i < intervals.size(); ++i) {
    if (intervals[i].start < intervals[i - 1].end) {
      return std::to_string(intervals[i - 1].start) + "-" + std::to_string(intervals[i - 1].end) + " and " +
             std::to_string(intervals[i].start) + "-" + std::to_string(intervals[i].end);
    }
  }
  return "";
}

}  // namespace serve_load
