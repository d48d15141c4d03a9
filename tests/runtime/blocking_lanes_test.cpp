/*
 * Tests BlockingLanes, which runs blocking jobs on a runtime's blocking threads while coroutines
 * await the results. The tests follow a value and an exception back to the awaiting task, check
 * that the number of jobs at once stays within most_lanes, and check that an idle lane is reused
 * and gives up its thread when the lanes are destroyed.
 */
#include "support/run_on.h"
#include "runtime/blocking_lanes.h"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qk::runtime {
namespace {

using namespace std::chrono_literals;
using test::run_on;

TEST(BlockingLanes, ValuesAndExceptionsReachTheAwaitingTask) {
  Runtime rt({.workers = 1, .blocking_threads = 2});
  BlockingLanes lanes(rt, {.most_lanes = 2});
  const std::string text = run_on(rt, [&]() -> asio::awaitable<std::string> {
    // The job returns its own thread id. After the co_await the coroutine is back on the worker,
    // so equal ids would mean that the job had run there.
    const auto job_thread = co_await lanes.run([] { return std::this_thread::get_id(); });
    std::string seen = job_thread == std::this_thread::get_id() ? "on the worker; " : "off the worker; ";
    bool ran = false;
    co_await lanes.run([&ran] { ran = true; });
    seen += ran ? "void ran; " : "void did not run; ";
    try {
      // Thrown on the lane's thread, caught here: the exception comes out of the co_await like
      // that of a direct call.
      co_await lanes.run([]() -> int { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& e) {
      co_return seen + e.what();
    }
    co_return seen + "no exception";
  }());
  EXPECT_EQ(text, "off the worker; void ran; disk gone");
}

TEST(BlockingLanes, NoMoreJobsRunAtOnceThanThereAreLanesAndEveryQueuedJobRuns) {
  Runtime rt({.workers = 2, .blocking_threads = 8});
  // The pool has eight threads, so it is the lanes and not the pool that hold the jobs to three at
  // once.
  BlockingLanes lanes(rt, {.most_lanes = 3, .lingering_lanes = 1});
  std::atomic<int> in_flight{0}, most{0}, done{0};
  // Each job waits until as many jobs as there are lanes meet (or a generous deadline passes),
  // so that a fourth lane would show.
  auto job = [&] {
    const int now = ++in_flight;
    // Raises the highest count seen; a failed exchange reloads seen and the loop tries again while
    // now is still higher. The value never falls, so once three jobs have met, later ones no
    // longer wait.
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (most.load() < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    --in_flight;
    ++done;
  };
  std::vector<std::future<void>> tasks;
  for (int i = 0; i < 12; ++i)
    tasks.push_back(asio::co_spawn(rt.executor(), [&]() -> asio::awaitable<void> { co_await lanes.run(job); },
                                   asio::use_future));
  // A bounded wait turns a job that was queued and never run into a failure instead of a hang.
  for (auto& task : tasks) ASSERT_EQ(task.wait_for(20s), std::future_status::ready);
  EXPECT_EQ(done.load(), 12);
  // Exactly three: two would mean an unused lane, four a broken limit.
  EXPECT_EQ(most.load(), 3);
  // A lane may end and be started again, but twelve jobs need at most twelve starts.
  EXPECT_LE(lanes.lanes_started(), 12u);
}

TEST(BlockingLanes, JobsOneAfterAnotherShareOneLaneThatStopsWaitingWhenTheLanesGo) {
  // One thread for blocking work: the lingering lane holds it until the lanes are gone.
  Runtime rt({.workers = 1, .blocking_threads = 1});
  // Optional, so that the lanes can be destroyed while the runtime goes on.
  std::optional<BlockingLanes> lanes;
  // With a linger of ten minutes, the lane cannot give up its thread by timing out during the
  // test; only the destruction below can end it.
  lanes.emplace(rt, BlockingLanes::Options{.most_lanes = 4, .lingering_lanes = 1, .linger = 600s});
  const int sum = run_on(rt, [&]() -> asio::awaitable<int> {
    int total = 0;
    // Each job is awaited before the next is handed over, so the lingering lane can take all
    // fifty.
    for (int i = 0; i < 50; ++i) total += co_await lanes->run([i] { return i; });
    co_return total;
  }());
  // 0 + 1 + ... + 49 = 1225, which shows that each result came back exactly once.
  EXPECT_EQ(sum, 49 * 50 / 2);
  EXPECT_EQ(lanes->lanes_started(), 1u);
  lanes.reset();
  // The pool's only thread is free again for other work.
  EXPECT_EQ(run_on(rt, [&]() -> asio::awaitable<int> { co_return co_await rt.run_blocking([] { return 7; }); }()), 7);
}

}  // namespace
}  // namespace qk::runtime
