#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/preview_cancellation.h"
#include "extension/render_engine.h"

// The serial queue on which every render of the process runs, one at a time, on a
// thread of its own that carries the queue's label as its name. Created safely on
// first use and kept until the process ends: the only global state of the
// extension. It also holds what its renders share, the RenderEngine, which only
// its jobs touch.
//
// Two kinds of job: ordinary ones, which run in submission order, and jobs done
// ahead of the user, which run only when no ordinary job waits or runs, and give
// way to one that comes while they run (see submitAhead).
class RendererQueue {
 public:
  // Reverse-DNS, fixed at build time. The kernel keeps the first 15 bytes of a
  // thread's name, which is what a debugger or /proc shows.
  static constexpr std::string_view label = ZARNOK_RENDERER_QUEUE_LABEL;

  using Executor = asio::io_context::executor_type;

  // Work posted to it (asio::post) runs on the queue's thread, in order with the
  // turns of the jobs submitted below.
  Executor executor() noexcept { return context_.get_executor(); }

  // Submits an ordinary render job. Until it starts it counts as waiting, which is
  // what makes the preparation of a context ahead, and a job running ahead, give
  // way to it. Any thread.
  void submit(std::function<void()> job);

  // A job done ahead of the user. It is handed an interruption, raised when work
  // that goes before it is submitted while it runs: any ordinary job, or an ahead
  // job of a lower `order`. Interrupted, it should end soon and answer false: it
  // is then run again, from the start with a new interruption, once that work is
  // done. Answering true ends it. Ahead jobs run in ascending `order`, equal ones
  // in submission order, and only when no ordinary job waits.
  using AheadJob = std::function<bool(const PreviewCancellationPtr& interruption)>;
  void submitAhead(std::uint64_t order, AheadJob job);

  // How long the queue stays idle before it lets go of what it prepared.
  static constexpr std::chrono::milliseconds releaseAfter{30000};

  // From now on, whenever the queue has no job waiting, it prepares the next
  // render's context for the resource directory `root`, giving way as soon as a
  // job is submitted. After `idle` without a job it lets go of what it prepared
  // (RenderEngine::release) and returns freed memory to the system: a previewer
  // left open should weigh little, and the next note prepares again. For
  // long-lived processes; any thread.
  void keepWarm(std::filesystem::path root, std::chrono::milliseconds idle = releaseAfter);

  // The engine the renders share. Only for jobs running on the queue.
  RenderEngine& engine() noexcept { return engine_; }

 private:
  friend RendererQueue& rendererQueue();
  RendererQueue();

  struct Ahead {
    std::uint64_t order;
    AheadJob job;
  };

  // Queues `ahead` behind every ahead job of a lower or equal order (`first`:
  // before those of an equal order) and interrupts the one running if it goes
  // after. Called with lock_ held.
  void enqueueAhead(Ahead ahead, bool first);
  // On the queue: one turn, which runs the job that goes first, if any.
  void runNext();
  // On the queue, after each job: prepares ahead unless a job waits, and starts
  // the wait for the release.
  void prepareWhenIdle();
  // On the queue, once it has been idle for idle_: lets go of what it prepared.
  void release();

  asio::io_context context_;
  asio::executor_work_guard<Executor> work_{context_.get_executor()};
  std::mutex lock_;                             // guards ordinary_, ahead_ and running_
  std::deque<std::function<void()>> ordinary_;  // in submission order
  std::vector<Ahead> ahead_;                    // by order, then submission
  // The ahead job that runs, by its order and interruption.
  std::optional<std::pair<std::uint64_t, PreviewCancellationPtr>> running_;
  std::atomic<int> waiting_{0};                     // jobs submitted and not yet started
  RenderEngine engine_;                             // touched only on the queue's thread
  std::optional<std::filesystem::path> warmRoot_;   // touched only on the queue's thread
  std::chrono::milliseconds idle_ = releaseAfter;   // touched only on the queue's thread
  asio::steady_timer releaseTimer_{context_};       // touched only on the queue's thread
  std::chrono::steady_clock::time_point lastWork_;  // touched only on the queue's thread
  std::thread thread_;
};

RendererQueue& rendererQueue();
