#pragma once

#include <asio/thread_pool.hpp>

// The process's global concurrent queue, the Linux stand-in for the platform's
// user-initiated global queue: a small Asio thread pool created on first use and
// kept until the process ends. Timers and short jobs run here; the serial renderer
// queue is a strand over it.
namespace WorkQueues {

asio::thread_pool& global();

}  // namespace WorkQueues
