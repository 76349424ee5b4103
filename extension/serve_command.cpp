#include "extension/serve_command.h"

#include <istream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <ostream>
#include <thread>
#include <vector>

#include "core/preview_file_error.h"
#include "extension/cancellation_error.h"
#include "extension/mhtml.h"
#include "extension/preview_command.h"

namespace {

// Code of a failure that is not a PreviewFileError: a malformed request, an
// output that could not be written, any other error.
constexpr int codeOther = -1;

// Serialises the answers; each answer is one whole line.
class AnswerWriter {
 public:
  explicit AnswerWriter(std::ostream& out) : out_(out) {}
  void write(const nlohmann::json& answer) {
    std::lock_guard guard(lock_);
    out_ << answer.dump() << '\n';
    out_.flush();
  }

 private:
  std::mutex lock_;  // guards out_
  std::ostream& out_;
};

nlohmann::json failed(const nlohmann::json& id, int code) {
  return {{"id", id}, {"status", "failed"}, {"code", code}};
}

nlohmann::json serve(const PreviewProvider& provider, const std::string& id, const std::string& file,
                     const std::string& output, std::stop_token task) {
  try {
    PreviewReply reply = provider.providePreview(PreviewFileRequest{PreviewUrl::parse(file)}, task);
    if (!writeOutput(output, mhtmlFromReply(reply))) return failed(id, codeOther);
    return {{"id", id}, {"status", "reply"}, {"output", output}};
  } catch (const CancellationError&) {
    return {{"id", id}, {"status", "cancelled"}};
  } catch (const PreviewFileError& error) {
    return failed(id, error.kind());
  } catch (...) {
    return failed(id, codeOther);
  }
}

}  // namespace

int runServeCommand(const PreviewProvider& provider, std::istream& in, std::ostream& out) {
  AnswerWriter writer(out);
  // Requests in flight by id, and those whose thread has answered; both touched
  // only by this thread and the workers under `lock`.
  std::mutex lock;
  std::map<std::string, std::jthread> running;
  std::vector<std::string> done;

  auto reap = [&] {
    std::vector<std::jthread> finished;
    {
      std::lock_guard guard(lock);
      for (const auto& id : done) {
        auto found = running.find(id);
        if (found != running.end()) {
          finished.push_back(std::move(found->second));
          running.erase(found);
        }
      }
      done.clear();
    }
    // Joined outside the lock: a finishing worker takes it to report itself.
  };

  std::string line;
  while (std::getline(in, line)) {
    reap();
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    auto request = nlohmann::json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("id") || !request["id"].is_string()) {
      writer.write(failed(request.is_object() && request.contains("id") ? request["id"] : nlohmann::json(), codeOther));
      continue;
    }
    const std::string id = request["id"];
    if (request.value("cancel", false) == true) {
      std::lock_guard guard(lock);
      auto found = running.find(id);
      if (found != running.end()) found->second.request_stop();
      continue;
    }
    if (!request.contains("file") || !request["file"].is_string() || !request.contains("output") ||
        !request["output"].is_string()) {
      writer.write(failed(id, codeOther));
      continue;
    }
    std::lock_guard guard(lock);
    if (running.contains(id)) {
      writer.write(failed(id, codeOther));
      continue;
    }
    running.emplace(id, std::jthread([&, id, file = request["file"].get<std::string>(),
                                      output = request["output"].get<std::string>()](std::stop_token task) {
      writer.write(serve(provider, id, file, output, task));
      std::lock_guard finishedGuard(lock);
      done.push_back(id);
    }));
  }
  // End of input: let every request answer, then stop.
  std::map<std::string, std::jthread> remaining;
  {
    std::lock_guard guard(lock);
    remaining.swap(running);
  }
  // Joined explicitly: destroying a running jthread would cancel its request.
  for (auto& [id, worker] : remaining) worker.join();
  return exitReply;
}
