/*
 * Runs a job over many files with bounded concurrency and gathers the results in input order.
 * `run_file_batch` spawns one `file_task` per path; each takes a permit, fills its own slot,
 * reports progress and counts down the latch that the caller waits on. Every task shares ownership
 * of the `BatchRun`, so the job and slots stay valid until the last task is done with them.
 */
#include "main/commands/keyword_batch_run.h"

#include "main/commands/task_latch.h"
#include "main/events.h"
#include "runtime/async_semaphore.h"

#include <atomic>
#include <exception>
#include <memory>

namespace qk::commands {
namespace {

// What the tasks of one batch share. The elements are written by their own task only and
// read after every task has counted down.
struct BatchRun {
  BatchRun(platform::EventSink& sink, BatchFileJob work, std::size_t count, std::size_t limit)
      : events(sink), job(std::move(work)), total(count), elements(count), permits(limit), done(count) {}

  platform::EventSink& events;
  BatchFileJob job;
  const std::uint64_t total;
  std::vector<nlohmann::json> elements;
  std::atomic<std::uint64_t> processed{0};
  runtime::AsyncSemaphore permits;
  TaskLatch done;
};

// Exceptions stop here and become an element; one that left `file_task` would skip the count-down
// and keep the caller waiting.
asio::awaitable<nlohmann::json> run_job(BatchRun& run, const std::string& path) {
  std::string failure;
  try {
    co_return co_await run.job(path);
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "The file's task failed";
  }
  co_return nlohmann::json{{"error", failure}};
}

asio::awaitable<void> file_task(std::shared_ptr<BatchRun> run, std::size_t index, std::string path) {
  {
    auto permit = co_await run->permits.acquire();
    run->elements[index] = co_await run_job(*run, path);
    // Keeping the value of the atomic increment gives each task its own number: three files report
    // 1, 2 and 3, whichever finishes first.
    const std::uint64_t processed = ++run->processed;
    run->events.emit(events::kProcessingProgress, events::progress_payload(processed, run->total));
  }
  run->done.count_down();
}

}  // namespace

asio::awaitable<nlohmann::json> run_file_batch(runtime::Runtime& runtime, platform::EventSink& events,
                                               std::vector<std::string> paths, BatchFileJob job,
                                               std::size_t limit) {
  auto run = std::make_shared<BatchRun>(events, std::move(job), paths.size(), limit);
  for (std::size_t i = 0; i < paths.size(); ++i) runtime.spawn(file_task(run, i, std::move(paths[i])));
  co_await run->done.wait();

  events.emit(events::kProcessingComplete, events::complete_payload(run->total, run->total));
  // Starting from an explicit array makes an empty list answer [] rather than null.
  nlohmann::json answer = nlohmann::json::array();
  for (auto& element : run->elements) answer.push_back(std::move(element));
  co_return answer;
}

}  // namespace qk::commands
