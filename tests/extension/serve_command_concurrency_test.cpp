// The serve loop in process, with a fake render and streams the test controls,
// so that the moments between an answer and the next line can be held open.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "extension/serve_command.h"
#include "tests/extension/serve_streams.h"
#include "tests/support/test_support.h"

using namespace std::chrono_literals;

namespace {

using serve_streams::AnswerSink;
using serve_streams::LineSource;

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
