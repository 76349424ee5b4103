#include "extension/renderer_queue.h"

#include <malloc.h>
#include <pthread.h>

#include <algorithm>
#include <asio/post.hpp>
#include <string>

RendererQueue::RendererQueue() {
  thread_ = std::thread([this] {
    // Named from inside: naming another thread means writing to a file of /proc.
    const std::string name(label.substr(0, 15));
    pthread_setname_np(pthread_self(), name.c_str());
    context_.run();
  });
}

// Every job queued posts one turn, so that there are as many turns as jobs; a
// turn takes whichever job goes first when it runs, not the one that posted it.

void RendererQueue::submit(std::function<void()> job) {
  {
    std::lock_guard guard(lock_);
    ordinary_.push_back(std::move(job));
    waiting_.fetch_add(1);
    if (running_) running_->second->cancel();
  }
  asio::post(context_, [this] { runNext(); });
}

void RendererQueue::submitAhead(std::uint64_t order, AheadJob job) {
  {
    std::lock_guard guard(lock_);
    enqueueAhead(Ahead{order, std::move(job)}, false);
  }
  asio::post(context_, [this] { runNext(); });
}

void RendererQueue::enqueueAhead(Ahead ahead, bool first) {
  auto goesBefore = [&](const Ahead& queued) {
    return first ? queued.order < ahead.order : queued.order <= ahead.order;
  };
  auto at = std::find_if_not(ahead_.begin(), ahead_.end(), goesBefore);
  if (running_ && ahead.order < running_->first) running_->second->cancel();
  ahead_.insert(at, std::move(ahead));
  waiting_.fetch_add(1);
}

void RendererQueue::runNext() {
  std::function<void()> job;
  std::optional<Ahead> ahead;
  PreviewCancellationPtr interruption;
  {
    std::lock_guard guard(lock_);
    if (!ordinary_.empty()) {
      job = std::move(ordinary_.front());
      ordinary_.pop_front();
    } else if (!ahead_.empty()) {
      ahead.emplace(std::move(ahead_.front()));
      ahead_.erase(ahead_.begin());
      interruption = makePreviewCancellation();
      running_.emplace(ahead->order, interruption);
    } else {
      return;
    }
    waiting_.fetch_sub(1);
  }
  // A job answers its own failures; nothing may end the queue's thread.
  if (job) {
    try {
      job();
    } catch (...) {
    }
  } else {
    bool done = true;
    try {
      done = ahead->job(interruption);
    } catch (...) {
    }
    bool again = false;
    {
      std::lock_guard guard(lock_);
      running_.reset();
      // A job that gives up without being interrupted would never end.
      if (!done && interruption->isCancelled()) {
        enqueueAhead(std::move(*ahead), true);
        again = true;
      }
    }
    if (again) asio::post(context_, [this] { runNext(); });
  }
  prepareWhenIdle();
}

void RendererQueue::keepWarm(std::filesystem::path root, std::chrono::milliseconds idle) {
  asio::post(context_, [this, root = std::move(root), idle]() mutable {
    warmRoot_ = std::move(root);
    idle_ = idle;
    prepareWhenIdle();
  });
}

void RendererQueue::prepareWhenIdle() {
  if (!warmRoot_) return;
  // A job submitted meanwhile counts as waiting before its turn is posted, so the
  // preparation never starts while one waits and stops at its next step when one
  // comes; the job that finishes it asks again.
  engine_.prepare(*warmRoot_, [this] { return waiting_.load() > 0; });
  lastWork_ = std::chrono::steady_clock::now();
  // Setting the expiry abandons the earlier wait, but one that expired during the
  // last job may already be on its way: the release looks at lastWork_ itself.
  releaseTimer_.expires_after(idle_);
  releaseTimer_.async_wait([this](const std::error_code& error) {
    if (!error) release();
  });
}

void RendererQueue::release() {
  if (waiting_.load() > 0 || std::chrono::steady_clock::now() - lastWork_ < idle_) return;
  engine_.release();
  // What the renders' threads and the engine freed goes back to the system; glibc
  // keeps freed memory of each arena otherwise.
  malloc_trim(0);
}

RendererQueue& rendererQueue() {
  // Never destroyed: a render that ignores its cancellation may still run when the
  // process ends, and joining it would keep the process alive.
  static RendererQueue* queue = new RendererQueue();
  return *queue;
}
