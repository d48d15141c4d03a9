/*
 * Tests the coroutine mutex, semaphore and reader-writer lock on real runtimes with one to eight
 * workers. A main coroutine typically takes the lock, spawns tasks that queue for it, releases it
 * and polls a counter until they are done. Those tasks refer to variables of the main coroutine,
 * so it must not return before they have finished with them. Results are mostly judged after
 * run_on returns.
 */
#include "support/run_on.h"
#include "runtime/async_mutex.h"
#include "runtime/async_rw_lock.h"
#include "runtime/async_semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace qk::runtime {
namespace {

using namespace std::chrono_literals;
using test::run_on;

// Waits until `n` coroutines are queued on `sem`.
asio::awaitable<void> until_waiting(const AsyncSemaphore& sem, std::size_t n) {
  while (sem.waiting() < n) co_await sleep_for(1ms);
}

TEST(AsyncMutex, WaitersAreServedInArrivalOrder) {
  Runtime rt({.workers = 4});
  AsyncMutex mutex;
  std::mutex order_mutex;
  std::vector<int> order;

  // The closure is called on the spot and its coroutine goes on using the captures; the temporary
  // lives until run_on returns, which keeps them valid.
  run_on(rt, [&]() -> asio::awaitable<void> {
    // Held while the tasks are spawned, so that every one of them has to queue.
    auto first = co_await mutex.lock();
    constexpr int kWaiters = 16;
    std::atomic<int> done = 0;
    // Queue the waiters one after another so that their arrival order is known.
    for (int i = 0; i < kWaiters; ++i) {
      rt.spawn([&, i]() -> asio::awaitable<void> {
        auto guard = co_await mutex.lock();
        {
          // The block unlocks the std::mutex before the co_await: it must be unlocked by the
          // thread that locked it, and a coroutine may resume on another worker.
          std::lock_guard l(order_mutex);
          order.push_back(i);
        }
        co_await sleep_for(1ms);  // hold it across a suspension
        ++done;
      });
      while (mutex.waiting() < static_cast<std::size_t>(i) + 1) co_await sleep_for(1ms);
    }
    first.release();
    while (done < kWaiters) co_await sleep_for(1ms);
  }());

  // The waiters were queued as 0 to 15, so the same sequence must come back.
  std::vector<int> expected(16);
  for (int i = 0; i < 16; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
}

TEST(AsyncMutex, WaitingDoesNotBlockTheOnlyWorker) {
  Runtime rt({.workers = 1});
  AsyncMutex mutex;
  // Plain bools are enough here, because the single worker runs all these coroutines on one
  // thread.
  bool unrelated_ran = false;

  run_on(rt, [&]() -> asio::awaitable<void> {
    auto held = co_await mutex.lock();
    bool waiter_got_lock = false;
    rt.spawn([&]() -> asio::awaitable<void> {
      auto guard = co_await mutex.lock();  // suspends: the one worker must stay free
      waiter_got_lock = true;
    });
    rt.spawn([&]() -> asio::awaitable<void> {
      unrelated_ran = true;
      co_return;
    });
    // Suspending frees the worker for both tasks. If waiting for the mutex blocked the thread,
    // neither the second task nor this coroutine could go on.
    co_await sleep_for(20ms);
    EXPECT_TRUE(unrelated_ran);
    EXPECT_FALSE(waiter_got_lock);
    held.release();
    while (!waiter_got_lock) co_await sleep_for(1ms);
  }());
  EXPECT_TRUE(unrelated_ran);
}

TEST(AsyncMutex, ReleasedPermitGoesToWaiterNotNewcomer) {
  Runtime rt({.workers = 2});
  AsyncMutex mutex;
  run_on(rt, [&]() -> asio::awaitable<void> {
    auto held = co_await mutex.lock();
    std::atomic<bool> waiter_done = false;
    rt.spawn([&]() -> asio::awaitable<void> {
      auto g = co_await mutex.lock();
      waiter_done = true;
    });
    // Gives the other task time to reach the queue before the mutex is released.
    co_await sleep_for(10ms);
    held.release();
    // The permit was handed to the queued waiter: a newcomer may not take it meanwhile.
    auto barging = mutex.try_lock();
    // The waiter may already have run on the second worker and finished, and then try_lock may
    // succeed. Only holding the lock while the waiter has not had its turn is wrong; the waiter
    // sets its flag before it gives up the lock, so the check is not racy.
    EXPECT_FALSE(barging.holds() && !waiter_done);
    barging.release();
    while (!waiter_done) co_await sleep_for(1ms);
  }());
}

TEST(AsyncSemaphore, NeverAdmitsMoreThanItsPermits) {
  constexpr std::size_t kPermits = 5;
  constexpr int kTasks = 200;
  Runtime rt({.workers = 8});
  AsyncSemaphore sem(kPermits);
  std::atomic<int> inside = 0, most = 0, finished = 0;

  run_on(rt, [&]() -> asio::awaitable<void> {
    for (int i = 0; i < kTasks; ++i) {
      rt.spawn([&]() -> asio::awaitable<void> {
        auto permit = co_await sem.acquire();
        const int now = ++inside;
        int seen = most.load();
        // Raises most to now unless it is already as high. A failed exchange reloads seen: with
        // now = 3, if another task stores 4 first, seen becomes 4 and the loop ends.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        co_await sleep_for(100us);
        // Counted down before the release; otherwise the next task could be admitted while this
        // one still counts, and five permits would show six inside.
        --inside;
        permit.release();
        // Counted after the release, so that all permits are back when the main coroutine ends and
        // available() is checked.
        ++finished;
      });
    }
    while (finished < kTasks) co_await sleep_for(1ms);
  }());
  // Equality also shows that the limit is reached: a semaphore admitting fewer tasks at once would
  // fail.
  EXPECT_EQ(most.load(), static_cast<int>(kPermits));
  EXPECT_EQ(sem.available(), kPermits);
}

TEST(AsyncSemaphore, ServesWaitersInArrivalOrder) {
  // One worker: waiters granted together resume in the order they were granted.
  Runtime rt({.workers = 1});
  AsyncSemaphore sem(2);
  std::mutex m;
  std::vector<int> order;
  run_on(rt, [&]() -> asio::awaitable<void> {
    // Both permits are taken, so all eight tasks queue.
    auto a = co_await sem.acquire();
    auto b = co_await sem.acquire();
    std::atomic<int> done = 0;
    for (int i = 0; i < 8; ++i) {
      rt.spawn([&, i]() -> asio::awaitable<void> {
        auto p = co_await sem.acquire();
        {
          std::lock_guard l(m);
          order.push_back(i);
        }
        co_await sleep_for(1ms);
        ++done;
      });
      // The next task is spawned only once this one is queued, which fixes the arrival order.
      co_await until_waiting(sem, static_cast<std::size_t>(i) + 1);
    }
    a.release();
    b.release();
    while (done < 8) co_await sleep_for(1ms);
  }());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(AsyncRwLock, ReadersShareWritersExclude) {
  Runtime rt({.workers = 8});
  AsyncRwLock lock;
  std::atomic<int> readers = 0, writers = 0, max_readers = 0, finished = 0;
  std::atomic<bool> overlap = false;
  run_on(rt, [&]() -> asio::awaitable<void> {
    for (int i = 0; i < 60; ++i) {
      // Every sixth task writes: 10 writers among 50 readers.
      const bool writer = i % 6 == 0;
      rt.spawn([&, writer]() -> asio::awaitable<void> {
        if (writer) {
          auto g = co_await lock.write();
          // Each side announces itself and then looks for the other, and the counters fall again
          // before the guard is destroyed. Any overlap seen is therefore a real one.
          if (++writers > 1 || readers > 0) overlap = true;
          co_await sleep_for(200us);
          --writers;
        } else {
          auto g = co_await lock.read();
          const int now = ++readers;
          if (writers > 0) overlap = true;
          int seen = max_readers.load();
          while (now > seen && !max_readers.compare_exchange_weak(seen, now)) {
          }
          co_await sleep_for(200us);
          --readers;
        }
        ++finished;
      });
    }
    while (finished < 60) co_await sleep_for(1ms);
  }());
  EXPECT_FALSE(overlap);
  // A lock that admitted one task at a time would pass the overlap check, so readers must also be
  // seen together.
  EXPECT_GT(max_readers.load(), 1);
}

TEST(AsyncRwLock, ReaderArrivingAfterWaitingWriterWaitsBehindIt) {
  Runtime rt({.workers = 4});
  AsyncRwLock lock;
  std::mutex m;
  std::vector<std::string> order;
  run_on(rt, [&]() -> asio::awaitable<void> {
    auto first_reader = co_await lock.read();
    std::atomic<int> done = 0;
    rt.spawn([&]() -> asio::awaitable<void> {
      auto g = co_await lock.write();
      std::lock_guard l(m);
      order.push_back("writer");
      ++done;
    });
    // Lets the writer queue first; the reader spawned next must then find it waiting.
    co_await sleep_for(10ms);
    rt.spawn([&]() -> asio::awaitable<void> {
      auto g = co_await lock.read();
      std::lock_guard l(m);
      order.push_back("late reader");
      ++done;
    });
    co_await sleep_for(10ms);
    {
      std::lock_guard l(m);
      // Only a reader holds the lock, yet the late reader is not let in: it stays behind the
      // waiting writer.
      EXPECT_TRUE(order.empty());
    }
    first_reader.release();
    while (done < 2) co_await sleep_for(1ms);
  }());
  EXPECT_EQ(order, (std::vector<std::string>{"writer", "late reader"}));
}

}  // namespace
}  // namespace qk::runtime
