/*
 * Keeps a child process for drawing and talks to it in lines, starting it on demand and replacing
 * it when it dies. Answers carry no identifier, so order alone ties them to requests: owed_ counts
 * preparation answers not yet read, and settle() must drain them before a drawing's request is
 * sent, or the drawing would receive a preparation's answer. Both draw() and prepare() go through
 * start(), load() and settle() in that order, and reset() ends a process whose answers can no
 * longer be matched.
 */
#include "extension/drawing_process.h"

#include <nlohmann/json.hpp>

#include "core/preview_file_error.h"
#include "extension/diagram_drawing.h"
#include "extension/rendering_error.h"
#include "platform/bundle.h"

namespace {

constexpr std::string_view answerPrefix = "ok ";

// The indent of -1 keeps the object on one line and JSON escapes line breaks inside strings, so a
// source of many lines still travels as a single request line.
std::string requestLine(const nlohmann::json& request) {
  // Text the script engine gave us is UTF-8 already; anything else is replaced
  // rather than refused.
  return request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The answer with how long the drawing waited for the process before its
// budget began ("waited", in milliseconds), which the scripts do not count
// against the note's budget.
std::string withWait(std::string answer, std::chrono::steady_clock::duration waited) {
  // The member is spliced in as text, without parsing: {"svg":"x"} after 12 ms becomes
  // {"waited":12,"svg":"x"}. An empty object is passed through, as the added comma would have no
  // member after it.
  if (!answer.starts_with('{') || answer == "{}") return answer;
  const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(waited).count();
  return "{\"waited\":" + std::to_string(milliseconds) + "," + answer.substr(1);
}

}  // namespace

std::optional<std::filesystem::path> DrawingProcess::bundledExecutable() {
  if (!Bundle::containingExecutable()) return std::nullopt;
  return executablePath();
}

bool DrawingProcess::start() {
  if (child_) return true;
  if (!executable_) return false;
  child_ = ChildProcess::start(*executable_, {std::string(commandName)});
  // A new process has been asked for nothing, so the records of an earlier one are cleared;
  // otherwise load() would skip a library this process was never given.
  owed_ = 0;
  loaded_.clear();
  warmedUp_.clear();
  return child_ != nullptr;
}

bool DrawingProcess::load(const std::filesystem::path& library, bool warm) {
  // A request to warm up also sets loaded_, so it covers a later plain load. The reverse does not
  // hold: warming up after a plain load sends a second request with the full count.
  if (loaded_ == library && (!warm || warmedUp_ == library)) return true;
  if (!child_->send(requestLine({{"library", library.string()},
                                 {"prepare", true},
                                 {"warmUps", warm ? std::size(DiagramDrawing::warmUpSources) : 1}})))
    return false;
  ++owed_;
  loaded_ = library;
  if (warm) warmedUp_ = library;
  return true;
}

void DrawingProcess::reset() noexcept {
  child_.reset();
  owed_ = 0;
  loaded_.clear();
  warmedUp_.clear();
}

bool DrawingProcess::ready(const std::filesystem::path& library) const noexcept {
  return child_ && owed_ == 0 && warmedUp_ == library;
}

// Gives the outcome "line" once nothing is owed, at once if nothing was. On any other outcome
// owed_ keeps the number still unread, so a later call can resume where this one stopped. The
// answers' text is not looked at.
ChildProcess::Outcome DrawingProcess::settle(std::chrono::steady_clock::time_point deadline,
                                             const std::function<bool()>& stop) {
  while (owed_ > 0) {
    ChildProcess::Answer answer = child_->receive(deadline, stop, pollInterval);
    if (answer.outcome != ChildProcess::Outcome::line) return answer.outcome;
    --owed_;
  }
  return ChildProcess::Outcome::line;
}

std::string DrawingProcess::draw(const std::filesystem::path& library, std::string_view source,
                                 std::string_view options, int maximumParts, std::chrono::milliseconds budget,
                                 const PreviewCancellation& cancellation) {
  const std::function<bool()> cancelled = [&cancellation] { return cancellation.isCancelled(); };
  const auto called = std::chrono::steady_clock::now();
  const std::string request = requestLine(
      {{"library", library.string()}, {"source", source}, {"options", options}, {"parts", maximumParts}});
  // A process kept from earlier may have ended meanwhile: one that cannot take
  // the request is replaced once; one started for this request is not.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Noted before start() fills child_, because only a process inherited from an earlier call
    // earns a second attempt.
    const bool fresh = !child_;
    if (!start()) {
      reset();
      throw RenderingError(RenderingError::unavailable);
    }
    // The process's start-up and what it still owes come first, outside the
    // drawing's budget. A library that fails to load answers "failed" to the
    // drawing too.
    ChildProcess::Outcome outcome = load(library, false)
                                        ? settle(std::chrono::steady_clock::now() + startLimit, cancelled)
                                        : ChildProcess::Outcome::ended;
    // Here the start limit ran out, not the drawing's budget, so the caller gets an error instead
    // of stoppedAnswer.
    if (outcome == ChildProcess::Outcome::late) {
      reset();
      throw RenderingError(RenderingError::unavailable);
    }
    // If settling ended early, nothing is sent and its outcome goes through the same switch as the
    // drawing's own.
    ChildProcess::Answer answer{outcome, {}};
    const auto sent = std::chrono::steady_clock::now();
    if (outcome == ChildProcess::Outcome::line) {
      const auto deadline = sent + budget;
      if (child_->send(request)) {
        answer = child_->receive(deadline, cancelled, pollInterval);
      } else {
        answer.outcome = ChildProcess::Outcome::ended;
      }
    }
    switch (answer.outcome) {
      case ChildProcess::Outcome::line:
        // The process stays after a "failed" answer: it has replied in full, so the next request
        // still pairs with the next line.
        if (!answer.line.starts_with(answerPrefix)) throw RenderingError(RenderingError::unavailable);
        return withWait(answer.line.substr(answerPrefix.size()), sent - called);
      case ChildProcess::Outcome::late:
        // The process may still be busy with this drawing, and its late answer would be taken for
        // that of the next request, so it cannot be kept.
        reset();
        return withWait(std::string(stoppedAnswer), sent - called);
      case ChildProcess::Outcome::stopped:
        reset();
        throw PreviewFileError(PreviewFileError::unavailable);
      case ChildProcess::Outcome::ended:
        reset();
        if (fresh) throw RenderingError(RenderingError::unavailable);
        break;
    }
  }
  throw RenderingError(RenderingError::unavailable);
}

void DrawingProcess::prepare(const std::filesystem::path& library,
                             const std::function<bool()>& stop) noexcept {
  try {
    // Asking stop() before start() avoids launching a process when the wait is already unwanted.
    if (ready(library) || stop() || !start()) return;
    if (!load(library, true)) {
      reset();
      return;
    }
    // There is no deadline, only stop(). A stopped wait leaves the process running with owed_
    // above zero, and the next draw() settles that first.
    const ChildProcess::Outcome outcome = settle(std::chrono::steady_clock::time_point::max(), stop);
    if (outcome == ChildProcess::Outcome::ended) reset();
  } catch (...) {
    reset();
  }
}
