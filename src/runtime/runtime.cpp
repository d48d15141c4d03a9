/*
 * Runs coroutines on threads that share one io_context and blocking jobs on a separate pool. The
 * work guard keeps idle workers inside run() until shutdown() ends both pools, workers first.
 */
#include "runtime/runtime.h"

#include "runtime/fatal.h"

#include <asio/post.hpp>

#include <algorithm>

namespace qk::runtime {
namespace {

std::size_t default_workers() {
  // hardware_concurrency() may answer 0 when the count is unknown; that also gives 2.
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime(Options options)
    : keep_running_(workers_.get_executor()),
      blocking_(options.blocking_threads ? options.blocking_threads : 64) {
  const std::size_t count = options.workers ? options.workers : default_workers();
  threads_.reserve(count);
  for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { workers_.run(); });
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(asio::awaitable<void> task) {
  asio::co_spawn(executor(), std::move(task), [](std::exception_ptr error) {
    if (!error) return;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      fatal(std::string("Background task failed: ") + e.what());
    } catch (...) {
      fatal("Background task failed");
    }
  });
}

void Runtime::shutdown() {
  if (stopped_) return;
  // Lets the destructor call shutdown() again after an explicit call without joining the threads
  // twice.
  stopped_ = true;
  keep_running_.reset();
  workers_.stop();
  for (auto& t : threads_) t.join();
  // Jobs not yet started are dropped, while join() waits for those already running.
  blocking_.stop();
  blocking_.join();
}

asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace qk::runtime
