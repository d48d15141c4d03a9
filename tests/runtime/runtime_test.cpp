#include "support/run_on.h"
#include "runtime/runtime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace qk::runtime {
namespace {

using namespace std::chrono_literals;
using test::run_on;

TEST(Runtime, BlockingJobRunsOffTheWorkersAndReturnsItsValue) {
  Runtime rt({.workers = 1, .blocking_threads = 2});
  const auto [job_thread, worker_thread] = run_on(rt, [&]() -> asio::awaitable<std::pair<std::thread::id, std::thread::id>> {
    auto job = co_await rt.run_blocking([] { return std::this_thread::get_id(); });
    co_return std::pair{job, std::this_thread::get_id()};
  }());
  EXPECT_NE(job_thread, worker_thread);
}

TEST(Runtime, BlockingJobExceptionReachesTheAwaitingTask) {
  Runtime rt({.workers = 1, .blocking_threads = 1});
  const std::string text = run_on(rt, [&]() -> asio::awaitable<std::string> {
    try {
      co_await rt.run_blocking([]() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& e) {
      co_return e.what();
    }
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
    co_await sleep_for(20ms);
    EXPECT_TRUE(other_ran);
  }());
}

}  // namespace
}  // namespace qk::runtime
