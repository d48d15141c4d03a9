/*
 * Tests DrainBarrier: enter() hands out a guard for work under way, and drained() suspends a
 * coroutine until the work entered before it has been released. DrainWaiter puts such a coroutine
 * in the queue, and the tests then release guards in chosen orders. waiting() tells how many
 * coroutines are still held back.
 */
#include "runtime/drain_barrier.h"
#include "runtime/runtime.h"
#include "support/run_on.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qk::runtime {
namespace {

using namespace std::chrono_literals;
using test::run_on;

// A coroutine waiting in drained(), started and queued before the test goes on.
class DrainWaiter {
 public:
  DrainWaiter(Runtime& rt, DrainBarrier& barrier) {
    // Taken before the spawn, so that a change in the count shows the new coroutine is queued.
    // With one waiter already there, the loop below goes on until the count is no longer 1.
    const std::size_t before = barrier.waiting();
    // The coroutine writes to this object when it resumes, so the object must stay in place until
    // then; the tests call wait_resumed() before it goes out of scope.
    rt.spawn([this, &barrier]() -> asio::awaitable<void> {
      co_await barrier.drained();
      resumed_ = true;
    });
    // Queued, or already resumed when nothing was under way.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    // Leaves when the coroutine is queued or has already resumed. The deadline keeps a failing
    // barrier from hanging the constructor.
    while (barrier.waiting() == before && !resumed_ && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
  }
  bool resumed() const { return resumed_; }
  // Waits until it has resumed, for at most half a minute.
  void wait_resumed() const {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!resumed_ && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(resumed_) << "still waiting";
  }

 private:
  std::atomic<bool> resumed_{false};
};

class DrainBarrierTest : public ::testing::Test {
 protected:
  Runtime rt{{.workers = 4}};
  DrainBarrier barrier;
};

TEST_F(DrainBarrierTest, WithNothingUnderWayItResumesAtOnce) {
  // A guard that has come and gone must leave nothing behind to wait for.
  barrier.enter().release();
  run_on(rt, [&]() -> asio::awaitable<void> { co_await barrier.drained(); }(), 2s);
  EXPECT_EQ(barrier.waiting(), 0u);
}

TEST_F(DrainBarrierTest, WaitsForWorkUnderWayButNotForWorkBegunAfterIt) {
  DrainGuard under_way = barrier.enter();
  DrainWaiter waiter(rt, barrier);
  DrainGuard later = barrier.enter();
  EXPECT_FALSE(waiter.resumed());
  EXPECT_EQ(barrier.waiting(), 1u);

  under_way.release();
  waiter.wait_resumed();
  // The waiter has resumed although later is still held, so work begun after the wait did not
  // count.
  EXPECT_TRUE(later.holds());
  // A wait that begins now waits for the later work.
  DrainWaiter next(rt, barrier);
  EXPECT_FALSE(next.resumed());
  later.release();
  next.wait_resumed();
}

TEST_F(DrainBarrierTest, EachWaiterWaitsForTheWorkUnderWayWhenItBegan) {
  DrainGuard first = barrier.enter();
  DrainWaiter early(rt, barrier);
  DrainGuard second = barrier.enter();
  DrainWaiter late(rt, barrier);
  DrainGuard third = barrier.enter();

  // The early waiter never depended on the second guard, and the late one still needs the first,
  // so neither may resume.
  second.release();
  EXPECT_EQ(barrier.waiting(), 2u) << "both still wait for the first";
  first.release();
  early.wait_resumed();
  late.wait_resumed();
  // Both waiters are through while the third guard, entered after them, is still held.
  EXPECT_TRUE(third.holds());

  // Released out of order: the later waiter is not held back by work only the earlier saw.
  DrainGuard fourth = barrier.enter();
  // The third guard is still held from above, so this waiter depends on two guards and the next
  // one on three.
  DrainWaiter sees_third_and_fourth(rt, barrier);
  DrainGuard fifth = barrier.enter();
  DrainWaiter sees_fifth_too(rt, barrier);
  // Nobody resumes: the third and fourth guards still hold back both waiters.
  fifth.release();
  EXPECT_EQ(barrier.waiting(), 2u);
  third.release();
  EXPECT_EQ(barrier.waiting(), 2u);
  // The last guard either of them waited for, so this one release lets both go.
  fourth.release();
  sees_third_and_fourth.wait_resumed();
  sees_fifth_too.wait_resumed();
}

TEST_F(DrainBarrierTest, AMovedGuardStaysCountedUntilItsLastOwnerReleasesIt) {
  DrainGuard moved_from = barrier.enter();
  DrainGuard owner = std::move(moved_from);
  DrainWaiter waiter(rt, barrier);
  // The moved-from guard owns nothing, so releasing it must not lower the count; the waiter stays
  // queued.
  moved_from.release();
  EXPECT_EQ(barrier.waiting(), 1u);
  // Assigning an empty guard gives up the one owner held, which is the last owner's release.
  owner = DrainGuard();
  waiter.wait_resumed();
}

TEST_F(DrainBarrierTest, GuardsReleasedOnOtherThreadsResumeTheWaiter) {
  constexpr int kGuards = 64;
  std::vector<DrainGuard> guards;
  for (int i = 0; i < kGuards; ++i) guards.push_back(barrier.enter());
  DrainWaiter waiter(rt, barrier);
  std::atomic<bool> go{false};
  std::vector<std::thread> releasers;
  // Guards are moved into the threads, so each thread owns and releases exactly one of the 64.
  for (auto& guard : guards)
    releasers.emplace_back([&go, guard = std::move(guard)]() mutable {
      while (!go) std::this_thread::yield();
      guard.release();
    });
  EXPECT_FALSE(waiter.resumed());
  // The threads spin until now, so that their releases come as close together as possible and
  // contend for the barrier.
  go = true;
  for (auto& thread : releasers) thread.join();
  waiter.wait_resumed();
  // The resumed waiter must also have left the queue.
  EXPECT_EQ(barrier.waiting(), 0u);
}

}  // namespace
}  // namespace qk::runtime
