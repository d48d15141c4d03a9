#pragma once
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <concepts>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace qk::runtime {

// The program's async runtime: a pool of worker threads that runs every coroutine task, and a
// separate pool for blocking work (file I/O, the metadata library, HTTP requests) whose jobs the
// tasks await. A coroutine never blocks a worker thread.
class Runtime {
 public:
  struct Options {
    std::size_t workers = 0;          // 0: one per core, at least 2
    std::size_t blocking_threads = 0;  // 0: 64
  };

  Runtime() : Runtime(Options{}) {}
  explicit Runtime(Options options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  using Executor = asio::io_context::executor_type;
  Executor executor() { return workers_.get_executor(); }
  asio::thread_pool::executor_type blocking_executor() { return blocking_.get_executor(); }

  // Starts a task and forgets it. An exception that escapes the task is a broken invariant:
  // the process ends with its text.
  void spawn(asio::awaitable<void> task);

  // Starts the coroutine that `make_task` returns and keeps `make_task` alive until it ends, so
  // a lambda's captures stay valid while its coroutine is suspended.
  template <typename MakeTask>
    requires std::invocable<MakeTask&>
  void spawn(MakeTask make_task) {
    spawn([](MakeTask owned) -> asio::awaitable<void> { co_await owned(); }(std::move(make_task)));
  }

  // Runs `job` on the blocking pool and resumes the awaiting coroutine on its own executor with
  // the job's result (or its exception).
  template <typename Job>
  asio::awaitable<std::invoke_result_t<Job>> run_blocking(Job job) {
    using Result = std::invoke_result_t<Job>;
    co_return co_await asio::co_spawn(
        blocking_executor(),
        [job = std::move(job)]() mutable -> asio::awaitable<Result> { co_return job(); },
        asio::use_awaitable);
  }

  // Stops the workers and waits for their threads; pending tasks are dropped.
  void shutdown();

  std::size_t worker_count() const { return threads_.size(); }

 private:
  asio::io_context workers_;
  asio::executor_work_guard<Executor> keep_running_;
  asio::thread_pool blocking_;
  std::vector<std::thread> threads_;
  bool stopped_ = false;
};

// Suspends the calling coroutine for `duration` without holding a thread.
asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

}  // namespace qk::runtime
