#include "extension/renderer_queue.h"

#include <pthread.h>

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

void RendererQueue::submit(std::function<void()> job) {
  waiting_.fetch_add(1);
  asio::post(context_, [this, job = std::move(job)] {
    waiting_.fetch_sub(1);
    try {
      job();
    } catch (...) {
      // A job answers its own failures; nothing may end the queue's thread.
    }
    prepareWhenIdle();
  });
}

void RendererQueue::keepWarm(std::filesystem::path root) {
  asio::post(context_, [this, root = std::move(root)]() mutable {
    warmRoot_ = std::move(root);
    prepareWhenIdle();
  });
}

void RendererQueue::prepareWhenIdle() {
  if (!warmRoot_) return;
  // A render submitted meanwhile counts as waiting before it is posted, so the
  // preparation never starts while one waits and stops at its next step when one
  // comes; the job that finishes it asks again.
  engine_.prepare(*warmRoot_, [this] { return waiting_.load() > 0; });
}

RendererQueue& rendererQueue() {
  // Never destroyed: a render that ignores its cancellation may still run when the
  // process ends, and joining it would keep the process alive.
  static RendererQueue* queue = new RendererQueue();
  return *queue;
}
