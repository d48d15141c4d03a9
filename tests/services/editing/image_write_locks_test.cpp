/*
 * Checks that image write locks are exclusive per path, served in arrival order and forgotten once
 * free. Waiters run as coroutines on a real runtime, while the test thread watches waiting() and
 * tracked() to know when a step has been reached. A lock lasts as long as its Guard, so assigning
 * an empty Guard releases it.
 */
#include "services/editing/image_write_locks.h"

#include "support/run_on.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace qk {
namespace {

using services::ImageWriteLocks;

class ImageLocks : public ::testing::Test {
 protected:
  runtime::Runtime rt{{.workers = 4, .blocking_threads = 2}};
  ImageWriteLocks locks;

  template <typename Predicate>
  static void wait_until(Predicate done) {
    // The deadline only keeps a broken lock from hanging the run; a passing test leaves as soon as
    // the predicate holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(done());
  }
};

TEST_F(ImageLocks, OnePathIsHeldByOneTaskAtATimeInArrivalOrder) {
  auto first = test::run_on(rt, locks.lock("/p/a.jpg"));
  std::mutex order_mutex;
  std::vector<int> order;
  std::atomic<int> started = 0;
  std::atomic<int> finished = 0;
  for (int i = 0; i < 3; ++i) {
    rt.spawn([&, i]() -> asio::awaitable<void> {
      ++started;
      auto guard = co_await locks.lock("/p/a.jpg");
      {
        std::lock_guard l(order_mutex);
        order.push_back(i);
      }
      // Counted while the guard is still alive, so tracked() may reach 0 slightly after finished
      // reaches 3; hence the last wait.
      ++finished;
    });
    // Each waiter queues before the next one starts.
    wait_until([&] { return started == i + 1 && locks.waiting("/p/a.jpg") == static_cast<std::size_t>(i) + 1; });
  }
  EXPECT_EQ(finished, 0);
  EXPECT_FALSE(locks.try_lock("/p/a.jpg").holds()) << "held, and awaited";
  first = ImageWriteLocks::Guard();
  wait_until([&] { return finished == 3; });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  wait_until([&] { return locks.tracked() == 0; });
}

TEST_F(ImageLocks, OtherPathsAreFreeAndFreedLocksAreForgotten) {
  auto a = locks.try_lock("/p/a.jpg");
  ASSERT_TRUE(a.holds());
  EXPECT_FALSE(locks.try_lock("/p/a.jpg").holds());
  // Paths are compared as exact text, without folding case, slashes or blanks.
  for (const char* other : {"/p/b.jpg", "/p/A.jpg", "/p//a.jpg", "/p/a.jpg "}) {
    SCOPED_TRACE(other);
    EXPECT_TRUE(locks.try_lock(other).holds());
  }
  EXPECT_EQ(locks.tracked(), 1u) << "a refused try leaves nothing behind";
  a = ImageWriteLocks::Guard();
  EXPECT_EQ(locks.tracked(), 0u);
  EXPECT_TRUE(test::run_on(rt, locks.lock("/p/a.jpg")).holds());
}

}  // namespace
}  // namespace qk
