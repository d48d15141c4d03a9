#pragma once
#include <asio/awaitable.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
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
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace qk::runtime {

// What a blocking job left behind: its value or its exception.
template <typename Result>
class BlockingOutcome {
 public:
  template <typename Job>
  void run(Job& job) {
    try {
      if constexpr (std::is_void_v<Result>)
        job();
      else
        value_.emplace(job());
    } catch (...) {
      error_ = std::current_exception();
    }
  }
  Result take() {
    if (error_) std::rethrow_exception(error_);
    if constexpr (!std::is_void_v<Result>) return std::move(*value_);
  }

 private:
  struct Nothing {};
  std::optional<std::conditional_t<std::is_void_v<Result>, Nothing, Result>> value_;
  std::exception_ptr error_;
};

// Whether a job may be awaited in place: one passed by name, or one built in the co_await
// expression that owns nothing (g++ 12 destroys such a temporary twice).
template <typename Job>
inline constexpr bool kJobInPlace =
    std::is_lvalue_reference_v<Job> || std::is_trivially_destructible_v<std::remove_reference_t<Job>>;

// Awaits `job`, used in place: `hand_over(job, outcome, handler)` has it run into `outcome` on
// another thread and then posts `handler` to its own executor. Answers the job's result or
// rethrows its exception.
template <typename Job, typename HandOver>
asio::awaitable<std::invoke_result_t<Job&>> await_in_place(Job& job, HandOver hand_over) {
  BlockingOutcome<std::invoke_result_t<Job&>> outcome;
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [&job, &outcome, &hand_over](auto handler) { hand_over(job, outcome, std::move(handler)); },
      asio::use_awaitable);
  co_return outcome.take();
}

// Runs `job`, used in place, on `executor` (a pool of threads that may block) and resumes the
// awaiting coroutine on its own executor with the job's result, or rethrows its exception.
template <typename Executor, typename Job>
asio::awaitable<std::invoke_result_t<Job&>> run_in_place_on(Executor executor, Job& job) {
  co_return co_await await_in_place(job, [executor](auto& in_place, auto& outcome, auto handler) {
    asio::post(executor, [&in_place, &outcome, handler = std::move(handler)]() mutable {
      outcome.run(in_place);
      auto home = asio::get_associated_executor(handler);
      asio::post(home, std::move(handler));
    });
  });
}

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
  // the job's result (or its exception). The job is used in place, never copied: it lives in
  // the awaiting coroutine until the job has ended.
  //
  // g++ 12 destroys a closure or aggregate that is built inside a co_await expression twice.
  // A job written in place must therefore capture only references or pointers; a job that owns
  // data (a string captured by value) is made a named variable first and passed by name.
  template <typename Job>
  asio::awaitable<std::invoke_result_t<Job&>> run_blocking(Job&& job) {
    static_assert(kJobInPlace<Job>, "a job built in the co_await expression must capture only references or pointers");
    co_return co_await run_in_place_on(blocking_.get_executor(), job);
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
