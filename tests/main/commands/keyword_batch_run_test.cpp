#include "main/commands/keyword_batch_run.h"

#include "support/fake_platform.h"
#include "support/run_on.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <stdexcept>

namespace qk::commands {
namespace {

using nlohmann::json;

// A job that stays in flight for a while and records how many run at once.
struct InFlightProbe {
  std::atomic<int> now{0};
  std::atomic<int> peak{0};

  BatchFileJob job(std::chrono::milliseconds hold) {
    return [this, hold](const std::string& path) -> asio::awaitable<json> {
      const int running = ++now;
      int seen = peak.load();
      while (running > seen && !peak.compare_exchange_weak(seen, running)) {
      }
      co_await runtime::sleep_for(hold);
      --now;
      if (path.ends_with("throws")) throw std::runtime_error("job broke on " + path);
      if (path.ends_with("fails")) co_return json{{"error", "failed " + path}};
      co_return json{{"done", path}};
    };
  }
};

std::vector<std::string> paths_of(int count) {
  std::vector<std::string> paths;
  for (int i = 0; i < count; ++i) paths.push_back("/pics/" + std::to_string(i) + (i % 7 == 3 ? "-fails" : i % 11 == 5 ? "-throws" : ""));
  return paths;
}

TEST(KeywordBatchRun, AtMostOneHundredAtOnceAnswersInOrderAndOneEventPerFile) {
  // Two worker threads only: a task waiting for its turn must not hold one.
  runtime::Runtime rt{{.workers = 2}};
  test::RecordingEventSink events;
  InFlightProbe probe;
  const auto paths = paths_of(150);

  const json answer = test::run_on(rt, run_file_batch(rt, events, paths, probe.job(std::chrono::milliseconds(150))));

  EXPECT_EQ(probe.peak.load(), 100);
  ASSERT_EQ(answer.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    const std::string& path = paths[i];
    if (path.ends_with("throws"))
      EXPECT_EQ(answer[i], json({{"error", "job broke on " + path}}));
    else if (path.ends_with("fails"))
      EXPECT_EQ(answer[i], json({{"error", "failed " + path}}));
    else
      EXPECT_EQ(answer[i], json({{"done", path}}));
  }

  const auto sent = events.events();
  ASSERT_EQ(sent.size(), 151u);
  std::set<std::uint64_t> processed;
  for (std::size_t i = 0; i < 150; ++i) {
    EXPECT_EQ(sent[i].name, "processing-progress");
    EXPECT_EQ(sent[i].payload["total"], 150);
    const auto value = sent[i].payload["processed"].get<std::uint64_t>();
    processed.insert(value);
    EXPECT_EQ(sent[i].payload["progress"], static_cast<int>(static_cast<double>(value) / 150.0 * 100.0));
  }
  EXPECT_EQ(processed.size(), 150u);
  EXPECT_EQ(*processed.begin(), 1u);
  EXPECT_EQ(*processed.rbegin(), 150u);
  EXPECT_EQ(sent.back().name, "processing-complete");
  EXPECT_EQ(sent.back().raw, R"({"processed":150,"total":150})");
}

TEST(KeywordBatchRun, NoPathsStillCompletes) {
  runtime::Runtime rt{{.workers = 2}};
  test::RecordingEventSink events;
  InFlightProbe probe;
  const json answer = test::run_on(rt, run_file_batch(rt, events, {}, probe.job(std::chrono::milliseconds(1))));
  EXPECT_EQ(answer, json::array());
  const auto sent = events.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].name, "processing-complete");
  EXPECT_EQ(sent[0].raw, R"({"processed":0,"total":0})");
}

TEST(KeywordBatchRun, ThreeFilesGiveThirds) {
  runtime::Runtime rt{{.workers = 2}};
  test::RecordingEventSink events;
  InFlightProbe probe;
  (void)test::run_on(rt, run_file_batch(rt, events, {"a", "b", "a"}, probe.job(std::chrono::milliseconds(1))));
  std::multiset<int> progress;
  for (const auto& e : events.events())
    if (e.name == "processing-progress") progress.insert(e.payload["progress"].get<int>());
  EXPECT_EQ(progress, (std::multiset<int>{33, 66, 100}));
}

}  // namespace
}  // namespace qk::commands
