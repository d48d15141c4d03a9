/*
 * Exercises the two ways of handing work to a runtime: blocking jobs, which run away from the
 * coroutine workers and pass back a value or an exception, and spawned coroutines, which go on by
 * themselves. Each test builds its own runtime and drives a coroutine to its end with run_on. The
 * coroutines use the test's locals by reference, so a test has to wait for its tasks before it
 * returns.
 */
#include "support/run_on.h"
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>
#include <thread>

namespace qk::runtime {
namespace {

using namespace std::chrono_literals;
using test::run_on;

TEST(Runtime, BlockingJobRunsOffTheWorkersAndReturnsItsValue) {
  Runtime rt({.workers = 1, .blocking_threads = 2});
  const auto [job_thread, worker_thread] = run_on(rt, [&]() -> asio::awaitable<std::pair<std::thread::id, std::thread::id>> {
    auto job = co_await rt.run_blocking([] { return std::this_thread::get_id(); });
    // Read after the await, this id shows that the coroutine resumed on a worker and did not stay
    // on the job's thread.
    co_return std::pair{job, std::this_thread::get_id()};
  }());
  EXPECT_NE(job_thread, worker_thread);
}

TEST(Runtime, BlockingJobKeepsItsCapturesAliveAndFreesThemOnce) {
  Runtime rt({.workers = 2, .blocking_threads = 4});
  const std::size_t total = run_on(rt, [&]() -> asio::awaitable<std::size_t> {
    std::size_t sum = 0;
    for (int i = 0; i < 50; ++i) {
      std::string owned(1000 + i, 'x');  // heap-allocated capture
      // The list copies owned, so it must be built before the capture below moves owned away.
      std::vector<std::string> list{owned, owned};
      auto job = [owned = std::move(owned), list = std::move(list)] { return owned.size() + list.size(); };
      sum += co_await rt.run_blocking(job);
    }
    co_return sum;
  }());
  // Round i adds 1000 + i characters and 2 list entries: 50 * 1002 = 50100, plus 0 + 1 + ... + 49
  // = 1225, gives 51325.
  EXPECT_EQ(total, 50u * 1002u + (49u * 50u) / 2u);
}

TEST(Runtime, SpawnedLambdaKeepsItsCapturesAliveAndFreesThemOnce) {
  Runtime rt({.workers = 2});
  std::atomic<std::size_t> seen = 0;
  std::atomic<int> finished = 0;
  for (int i = 0; i < 50; ++i) {
    std::string owned(1000, 'x');
    // This closure is a temporary that ends with the statement, while its coroutine reads the
    // captures through it later, so spawn has to keep a closure of its own.
    rt.spawn([owned = std::move(owned), &seen, &finished]() -> asio::awaitable<void> {
      co_await sleep_for(1ms);  // the captures must survive the suspension
      seen += owned.size();
      // Counted last, so when finished reaches 50 every size is already in seen.
      ++finished;
    });
  }
  run_on(rt, [&]() -> asio::awaitable<void> {
    while (finished < 50) co_await sleep_for(1ms);
  }());
  EXPECT_EQ(seen.load(), 50'000u);
}

TEST(Runtime, VoidBlockingJobRuns) {
  Runtime rt({.workers = 1, .blocking_threads = 1});
  std::atomic<bool> ran = false;
  run_on(rt, [&]() -> asio::awaitable<void> { co_await rt.run_blocking([&ran] { ran = true; }); }());
  EXPECT_TRUE(ran);
}

TEST(Runtime, BlockingJobExceptionReachesTheAwaitingTask) {
  Runtime rt({.workers = 1, .blocking_threads = 1});
  const std::string text = run_on(rt, [&]() -> asio::awaitable<std::string> {
    try {
      co_await rt.run_blocking([]() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& e) {
      co_return e.what();
    }
    // Reached only if the await loses the exception; the text then fails the comparison below.
    co_return "no exception";
  }());
  EXPECT_EQ(text, "disk gone");
}

TEST(Runtime, SleepingTaskLeavesTheWorkerToOthers) {
  Runtime rt({.workers = 1});
  std::atomic<bool> other_ran = false;
  run_on(rt, [&]() -> asio::awaitable<void> {
    rt.spawn([&]() -> asio::awaitable<void> {
      other_ran = true;
      co_return;
    });
    // A sleep that blocked its thread would keep the only worker, and other_ran would still be
    // false afterwards.
    co_await sleep_for(20ms);
    EXPECT_TRUE(other_ran);
  }());
}

}  // namespace
}  // namespace qk::runtime
