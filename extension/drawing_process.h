#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/preview_cancellation.h"
#include "platform/child_process.h"

// The drawing library runs in a process of its own (the extension's executable
// with the command `draw`, see DrawCommand), kept from one render to the next
// and ended whenever a drawing outlasts its budget or its note is cancelled. The
// engine can stop a running script but not a regular expression, and the
// library's parser has patterns that take minutes over a few kilobytes of
// blanks; it parses and lays out before any limit of ours applies. A process can
// always be stopped: what it costs is the text crossing a socket and, after a
// stop, the library's start-up again (about half a second), which the next idle
// moment pays ahead of a request.
//
// One request at a time, each a line of JSON; each answer a line: "ok " and the
// library's answer, or "failed" (see DrawCommand). Not thread-safe: used on the
// renderer queue's thread, like the engine it belongs to.
class DrawingProcess {
 public:
  // The command of the extension's executable that serves drawings.
  static constexpr std::string_view commandName = "draw";
  // How often a waiting drawing asks whether its note is cancelled.
  static constexpr std::chrono::milliseconds pollInterval{20};
  // The answer for a drawing stopped at its budget.
  static constexpr std::string_view stoppedAnswer = R"({"stopped":true})";
  // The longest a drawing waits for the process to start and evaluate the
  // library (or finish its warm-up), before its own budget begins: start-up is
  // ours, not the diagram's, and takes seconds on a machine busy with other work.
  static constexpr std::chrono::milliseconds startLimit{10000};

  // Draws with `executable`, or never (every drawing fails) without one.
  explicit DrawingProcess(std::optional<std::filesystem::path> executable)
      : executable_(std::move(executable)) {}
  DrawingProcess(const DrawingProcess&) = delete;
  DrawingProcess& operator=(const DrawingProcess&) = delete;

  // The running program when it runs from its bundle (the extension itself);
  // nothing for any other program (a test), which must name the executable.
  static std::optional<std::filesystem::path> bundledExecutable();

  // The library's answer (JSON text, see DiagramDrawing) for `source` drawn with
  // the library at `library`, starting the process and evaluating the library
  // first when that is not done (within startLimit). Past `budget`, counted from
  // the moment the source is sent, the process is ended and the answer is
  // stoppedAnswer. The answer's object gains "waited": the milliseconds spent
  // on the process before the budget began. Fails with
  // PreviewFileError(unavailable) once `cancellation` is raised (the process is
  // ended within pollInterval), and with RenderingError(unavailable) when nothing
  // can draw: no executable, a process that does not start or dies, a library
  // that cannot be read or throws.
  std::string draw(const std::filesystem::path& library, std::string_view source, std::string_view options,
                   int maximumParts, std::chrono::milliseconds budget,
                   const PreviewCancellation& cancellation);

  // Starts the process unless one runs, and has it evaluate the library and draw
  // its warm-up diagrams unless it did. Stops waiting as soon as `stop` answers
  // true; the process goes on, and the next drawing waits for what it still
  // does (within its budget). Never fails: a failure leaves no process.
  void prepare(const std::filesystem::path& library, const std::function<bool()>& stop) noexcept;

  // Whether a process runs that has warmed up the library at `library` and owes
  // no answer.
  bool ready(const std::filesystem::path& library) const noexcept;

  // Ends the process, if any. Never fails.
  void reset() noexcept;

  // The running process's id, or -1.
  int pid() const noexcept { return child_ ? child_->pid() : -1; }

 private:
  bool start();
  // Has the process evaluate the library at `library` unless it was asked to,
  // with all the warm-up drawings when `warm`, else with the first (which starts
  // the layout engine: seconds on a busy machine, which no diagram should pay
  // out of its budget). False when the process is gone.
  bool load(const std::filesystem::path& library, bool warm);
  // Reads and drops the answers owed to requests no one waits for any more.
  ChildProcess::Outcome settle(std::chrono::steady_clock::time_point deadline,
                               const std::function<bool()>& stop);

  std::optional<std::filesystem::path> executable_;
  std::unique_ptr<ChildProcess> child_;
  int owed_ = 0;                    // answers the process owes to requests no one waits for
  std::filesystem::path loaded_;    // the library the process was asked to evaluate, if any
  std::filesystem::path warmedUp_;  // the library the process was asked to warm up, if any
};
