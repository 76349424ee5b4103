#include "extension/serve_command.h"

#include <cstdint>
#include <istream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/preview_file_error.h"
#include "extension/cancellation_error.h"
#include "extension/mhtml.h"
#include "extension/preview_command.h"
#include "extension/serve_request.h"

namespace {

// Code of a failure that is not a PreviewFileError: a malformed request, an
// output that could not be written, any other error.
constexpr int codeOther = -1;

// Serialises the answers; each answer is one whole line.
class AnswerWriter {
 public:
  explicit AnswerWriter(std::ostream& out) : out_(out) {}
  void write(const nlohmann::json& answer) {
    // Every text in an answer came out of the JSON reader, so it is valid UTF-8;
    // should one ever not be, a replaced character beats an exception here.
    const std::string line = answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard guard(lock_);
    out_ << line << '\n';
    out_.flush();
  }

 private:
  std::mutex lock_;  // guards out_
  std::ostream& out_;
};

nlohmann::json failed(const std::string& id, int code) {
  return {{"id", id}, {"status", "failed"}, {"code", code}};
}

// `number` orders the requests made ahead among themselves, as their lines came.
nlohmann::json serve(const PreviewProvider& provider, const ServeRequest& request, std::uint64_t number,
                     std::stop_token task) {
  try {
    std::optional<PreviewProvider::Ahead> ahead;
    if (request.ahead) ahead = PreviewProvider::Ahead{number};
    PreviewReply reply =
        provider.providePreview(PreviewFileRequest{PreviewUrl::parse(request.file)}, task, ahead);
    if (!writeOutput(request.output, mhtmlFromReply(reply), request.file))
      return failed(request.id, codeOther);
    return {{"id", request.id}, {"status", "reply"}, {"output", request.output}};
  } catch (const CancellationError&) {
    return {{"id", request.id}, {"status", "cancelled"}};
  } catch (const PreviewFileError& error) {
    return failed(request.id, error.kind());
  } catch (...) {
    return failed(request.id, codeOther);
  }
}

enum class LineRead { line, overlong, end };

// Reads one line without its newline into `line`. A line longer than `limit`
// is read to its end but not kept, so no line can make us hold more than
// `limit` bytes. A last line without a newline still counts.
LineRead readLine(std::istream& in, std::string& line, std::size_t limit) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) return LineRead::end;
  bool overlong = false;
  for (bool any = false;; any = true) {
    const auto c = buffer->sbumpc();
    if (std::char_traits<char>::eq_int_type(c, std::char_traits<char>::eof())) {
      if (!any) return LineRead::end;
      break;
    }
    if (c == '\n') break;
    if (line.size() < limit) {
      line.push_back(std::char_traits<char>::to_char_type(c));
    } else {
      overlong = true;
    }
  }
  return overlong ? LineRead::overlong : LineRead::line;
}

// The requests in flight, shared by the reading thread and the workers.
struct InFlight {
  std::mutex lock;  // guards byId and answered
  // Ids in use, each with its request's cancellation. An id is in use from its
  // request line until just before its answer is written.
  std::map<std::string, std::stop_source> byId;
  // Workers whose answer is written, for the reading thread to join.
  std::vector<std::uint64_t> answered;
};

}  // namespace

int runServeCommand(const PreviewProvider& provider, std::istream& in, std::ostream& out) {
  AnswerWriter writer(out);
  InFlight inFlight;
  // One thread per request, by a number of its own, given in the order the lines
  // came; touched only by this thread.
  // A std::jthread joins when erased; each request's cancellation is its own
  // stop source, so destroying a worker never cancels its request.
  std::map<std::uint64_t, std::jthread> workers;
  std::uint64_t nextWorker = 0;

  auto reap = [&] {
    std::vector<std::uint64_t> answered;
    {
      std::lock_guard guard(inFlight.lock);
      answered.swap(inFlight.answered);
    }
    // Joined outside the lock: a worker takes it to report itself.
    for (auto number : answered) workers.erase(number);
  };

  std::string line;
  for (LineRead read; (read = readLine(in, line, ServeRequest::lineLimit)) != LineRead::end;) {
    reap();
    if (read == LineRead::overlong) continue;
    ServeRequest request = ServeRequest::parse(line);
    switch (request.kind) {
      case ServeRequest::Kind::skip:
        continue;
      case ServeRequest::Kind::malformed:
        writer.write(failed(request.id, codeOther));
        continue;
      case ServeRequest::Kind::cancel: {
        std::optional<std::stop_source> task;
        {
          std::lock_guard guard(inFlight.lock);
          auto found = inFlight.byId.find(request.id);
          if (found != inFlight.byId.end()) task = found->second;
        }
        // Outside the lock: the request's cancellation callback runs right here.
        if (task) task->request_stop();
        continue;
      }
      case ServeRequest::Kind::preview:
        break;
    }

    std::stop_source task;
    bool idFree = false;
    {
      std::lock_guard guard(inFlight.lock);
      idFree = inFlight.byId.emplace(request.id, task).second;
    }
    if (!idFree) {
      writer.write(failed(request.id, codeOther));
      continue;
    }
    const std::uint64_t number = nextWorker++;
    try {
      // Built in place, so that no thread runs unless it is also in `workers`.
      workers.try_emplace(number, [&, number, request, token = task.get_token()] {
        nlohmann::json answer = serve(provider, request, number, token);
        {
          // Freed before the answer goes out: a caller may reuse the id as
          // soon as it has read the answer.
          std::lock_guard guard(inFlight.lock);
          inFlight.byId.erase(request.id);
        }
        writer.write(answer);
        std::lock_guard guard(inFlight.lock);
        inFlight.answered.push_back(number);
      });
    } catch (...) {
      // No thread to serve it (out of threads or memory): answered at once.
      {
        std::lock_guard guard(inFlight.lock);
        inFlight.byId.erase(request.id);
      }
      writer.write(failed(request.id, codeOther));
    }
  }
  // End of input: every request answers before we stop.
  workers.clear();
  return exitReply;
}
