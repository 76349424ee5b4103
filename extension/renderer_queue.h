#pragma once

#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

// The serial queue on which every render of the process runs, one at a time, in
// submission order. Created safely on first use, kept until the process ends; the
// only global state of the extension.
using RendererQueue = asio::strand<asio::thread_pool::executor_type>;
RendererQueue& rendererQueue();
