#include "platform/work_queues.h"

asio::thread_pool& WorkQueues::global() {
  // Never destroyed: a render that ignores cancellation may still hold a thread
  // when the process ends, and joining it would keep the process alive.
  static auto* pool = new asio::thread_pool(4);
  return *pool;
}
