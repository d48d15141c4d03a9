/*
 * Exercises the shared holders that obtain hands out: one instance per contents type, with the
 * contents reached by awaiting a lock. The contents outlive a single test, so whatever one test
 * changes is still there for the next one in the same process.
 */
#include "main/state_holders.h"
#include "support/run_on.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

namespace qk {

struct CountedContents {
  static inline std::atomic<int> created = 0;
  CountedContents() {
    ++created;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // widen the race window
  }
  int value = 0;
};

namespace {

TEST(Holders, RacingFirstUsersGetOneInstance) {
  constexpr int kThreads = 16;
  // Holds all 16 threads back until the last has arrived, so that they call obtain at nearly the
  // same moment.
  std::barrier start(kThreads);
  std::vector<Holder<CountedContents>*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      seen[i] = &obtain<CountedContents>();
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(CountedContents::created.load(), 1);
  for (auto* h : seen) EXPECT_EQ(h, seen[0]);
}

TEST(Holders, UserStateStartsAllAbsentAndChangesAreSeenByLaterUsers) {
  runtime::Runtime rt({.workers = 2});
  test::run_on(rt, []() -> asio::awaitable<void> {
    {
      auto state = co_await obtain<UserState>().lock();
      EXPECT_FALSE(state->user_id);
      EXPECT_FALSE(state->selectpagesize);
      EXPECT_FALSE(state->workingDirectory);
      state->email = "a@b.c";
    }
    // The first lock was released when the block above ended; were it still held, this await would
    // never finish.
    auto again = co_await obtain<UserState>().lock();
    EXPECT_EQ(again->email, "a@b.c");
    // Puts the shared state back to absent for later users in this process.
    again->email.reset();
  }());
}

TEST(Holders, AuthStateStartsWithCredentialStoreOn) {
  runtime::Runtime rt({.workers = 1});
  test::run_on(rt, []() -> asio::awaitable<void> {
    auto auth = co_await obtain<AuthService>().lock();
    EXPECT_TRUE(auth->use_credential_store);
    EXPECT_FALSE(auth->token);
    EXPECT_EQ(auth->app_handle, nullptr);
  }());
}

TEST(Holders, SecondUserWaitsUntilTheFirstReleases) {
  runtime::Runtime rt({.workers = 1});
  test::run_on(rt, [&rt]() -> asio::awaitable<void> {
    auto first = co_await obtain<FileService>().lock();
    std::atomic<bool> second_in = false;
    rt.spawn([&]() -> asio::awaitable<void> {
      auto second = co_await obtain<FileService>().lock();
      second_in = true;
    });
    // Awaiting frees the only worker, so the second coroutine can run and reach its lock while the
    // first is still held.
    co_await runtime::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(second_in);
    { auto drop = std::move(first); }
    while (!second_in) co_await runtime::sleep_for(std::chrono::milliseconds(1));
  }());
}

}  // namespace
}  // namespace qk
