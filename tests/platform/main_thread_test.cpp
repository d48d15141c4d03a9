// Jobs posted for the main thread run there, from the main loop, whichever thread posts them
// and whether or not a loop is running at that moment.
#include "platform/gtk/main_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qk::platform::gtk {
namespace {

// Iterates the default context on this thread until `done` or a generous deadline.
bool iterate_until(const std::atomic<bool>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done.load() && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done.load();
}

// A worker that settles a page reply while no loop iterates (before the loop starts, after it
// has ended) found the default context free, took it and ran the job itself: WebKit was called
// on a worker thread. Before the fix the job ran on the worker, 1 time out of 1.
TEST(PostToMain, AJobPostedFromAWorkerWhileNoLoopRunsWaitsForTheMainThread) {
  const std::thread::id main_id = std::this_thread::get_id();
  std::atomic<bool> ran{false};
  std::thread::id ran_on;
  std::thread worker([&] {
    post_to_main([&] {
      ran_on = std::this_thread::get_id();
      ran.store(true);
    });
  });
  worker.join();
  EXPECT_FALSE(ran.load()) << "the job ran on the worker that posted it";
  ASSERT_TRUE(iterate_until(ran));
  EXPECT_EQ(ran_on, main_id);
}

TEST(PostToMain, AJobPostedOnTheMainThreadRunsLaterInOrder) {
  std::vector<int> order;
  std::atomic<bool> done{false};
  post_to_main([&] { order.push_back(1); });
  post_to_main([&] {
    order.push_back(2);
    done.store(true);
  });
  order.push_back(0);
  ASSERT_TRUE(iterate_until(done));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

}  // namespace
}  // namespace qk::platform::gtk
