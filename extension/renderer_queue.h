#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>

#include "extension/render_engine.h"

// The serial queue on which every render of the process runs, one at a time, in
// submission order, on a thread of its own that carries the queue's label as its
// name. Created safely on first use and kept until the process ends: the only
// global state of the extension. It also holds what its renders share, the
// RenderEngine, which only its jobs touch.
class RendererQueue {
 public:
  // Reverse-DNS, fixed at build time. The kernel keeps the first 15 bytes of a
  // thread's name, which is what a debugger or /proc shows.
  static constexpr std::string_view label = ZARNOK_RENDERER_QUEUE_LABEL;

  using Executor = asio::io_context::executor_type;

  // Jobs posted to it (asio::post) run on the queue's thread, in order.
  Executor executor() noexcept { return context_.get_executor(); }

  // Submits a render job. Until it starts it counts as waiting, which is what makes
  // the preparation of a context ahead give way to it. Any thread.
  void submit(std::function<void()> job);

  // From now on, whenever the queue has no job waiting, it prepares the next
  // render's context for the resource directory `root`, giving way as soon as a
  // job is submitted. For long-lived processes; any thread.
  void keepWarm(std::filesystem::path root);

  // The engine the renders share. Only for jobs running on the queue.
  RenderEngine& engine() noexcept { return engine_; }

 private:
  friend RendererQueue& rendererQueue();
  RendererQueue();
  // On the queue, after each job: prepares ahead unless a job waits.
  void prepareWhenIdle();

  asio::io_context context_;
  asio::executor_work_guard<Executor> work_{context_.get_executor()};
  std::atomic<int> waiting_{0};                      // submitted render jobs not yet started
  RenderEngine engine_;                              // touched only on the queue's thread
  std::optional<std::filesystem::path> warmRoot_;    // touched only on the queue's thread
  std::thread thread_;
};

RendererQueue& rendererQueue();
