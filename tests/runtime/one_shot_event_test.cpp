/*
 * Runs waiters on a real runtime to show that a wait made before the event is set suspends its
 * task rather than its thread, that one set resumes all waiters, and that the event then stays
 * set.
 */
#include "runtime/one_shot_event.h"
#include "runtime/runtime.h"
#include "support/run_on.h"

#include <gtest/gtest.h>

#include <atomic>

namespace qk::runtime {
namespace {

using namespace std::chrono_literals;
using test::run_on;

TEST(OneShotEvent, ReleasesEveryEarlyWaiterWithoutHoldingTheOnlyWorker) {
  Runtime rt({.workers = 1});
  OneShotEvent signal;
  std::atomic<int> released = 0;

  run_on(rt, [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 5; ++i)
      rt.spawn([&]() -> asio::awaitable<void> {
        co_await signal.wait();
        ++released;
      });
    // With one worker, the waiters must have yielded it for this task to go on.
    co_await sleep_for(20ms);
    EXPECT_EQ(released, 0);
    // A single set has to release all five; the loop after it sleeps between checks so that the
    // waiters get the worker.
    signal.set();
    while (released < 5) co_await sleep_for(1ms);
  }());
  EXPECT_EQ(released, 5);
}

TEST(OneShotEvent, WaitingAfterItIsSetReturnsAtOnceAndSettingAgainIsHarmless) {
  Runtime rt({.workers = 2});
  OneShotEvent signal;
  signal.set();
  signal.set();
  EXPECT_TRUE(signal.is_set());
  run_on(rt, [&]() -> asio::awaitable<void> {
    co_await signal.wait();
    // An event that one wait used up would hold this second wait.
    co_await signal.wait();
  }(), std::chrono::seconds(2));
}

}  // namespace
}  // namespace qk::runtime
