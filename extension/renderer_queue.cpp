#include "extension/renderer_queue.h"

#include "platform/work_queues.h"

RendererQueue& rendererQueue() {
  // ZARNOK_RENDERER_QUEUE_LABEL names this queue in diagnostics.
  static RendererQueue* queue = new RendererQueue(asio::make_strand(WorkQueues::global().get_executor()));
  return *queue;
}
