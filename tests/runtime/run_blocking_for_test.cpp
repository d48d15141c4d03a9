/*
 * Runs blocking jobs under a time limit and checks each outcome: the job's value, its exception,
 * or an empty optional once the limit passes, also with many calls in flight.
 */
#include "runtime/run_blocking_for.h"

#include "support/run_on.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace qk::runtime {
namespace {

using namespace std::chrono_literals;

TEST(RunBlockingFor, AnswersTheJobsResultOrItsExceptionOrNothingAfterTheLimit) {
  Runtime rt({.workers = 2});
  const std::function<int()> quick = [] { return 7; };
  // An empty optional never equals 7, so a quick job that is wrongly given up fails here too.
  EXPECT_EQ(test::run_on(rt, run_blocking_for(rt, quick, 5s)), 7);

  const std::function<int()> failing = []() -> int { throw std::runtime_error("store refused"); };
  EXPECT_THROW(test::run_on(rt, run_blocking_for(rt, failing, 5s)), std::runtime_error);

  // A job that hangs: the caller goes on after the limit; the job ends later on its own.
  std::atomic<bool> release = false;
  std::atomic<bool> ended = false;
  const std::function<int()> hanging = [&] {
    while (!release) std::this_thread::sleep_for(5ms);
    ended = true;
    return 1;
  };
  EXPECT_EQ(test::run_on(rt, run_blocking_for(rt, hanging, 100ms)), std::nullopt);
  EXPECT_FALSE(ended);
  // The job given up on still uses release and ended from this stack frame, so the test may not
  // return before ended is set.
  release = true;
  while (!ended) std::this_thread::sleep_for(5ms);
}

TEST(RunBlockingFor, ManyCallsAtOnceEachGetTheirOwnResult) {
  Runtime rt({.workers = 4});
  std::vector<std::future<std::optional<int>>> answers;
  std::vector<std::function<int()>> jobs;
  jobs.reserve(200);
  for (int i = 0; i < 200; ++i) jobs.emplace_back([i] { return i; });
  // All jobs are stored before the first call starts, so the vector cannot grow and move one that
  // is in use.
  for (int i = 0; i < 200; ++i)
    answers.push_back(asio::co_spawn(rt.executor(), run_blocking_for(rt, jobs[i], 5s), asio::use_future));
  // Job i returns i, so an answer that reached the wrong call shows as a mismatch at its index.
  for (int i = 0; i < 200; ++i) EXPECT_EQ(answers[i].get(), i);
}

}  // namespace
}  // namespace qk::runtime
