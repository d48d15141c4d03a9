#pragma once
#include "runtime/runtime.h"

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <type_traits>

namespace qk::runtime {

// Runs a stream of short blocking jobs on the pool for blocking work through at most
// `most_lanes` lanes: a lane takes queued jobs one after another. A lane that finds no job
// waits a moment for the next one without sleeping (at most `lingering_lanes` lanes wait so at
// once), so a job that comes soon after the last one is taken up without waking a thread: in a
// virtual machine a wake-up costs the awaiting side about 20 microseconds, as much as a short
// job itself. Jobs are awaited as with Runtime::run_blocking, and used in place the same way.
class BlockingLanes {
 public:
  struct Options {
    std::size_t most_lanes = 1;
    std::size_t lingering_lanes = 1;
    std::chrono::microseconds linger{250};
  };

  BlockingLanes(Runtime& runtime, Options options);
  // Lanes waiting for a job stop waiting; jobs still queued are run.
  ~BlockingLanes();
  BlockingLanes(const BlockingLanes&) = delete;
  BlockingLanes& operator=(const BlockingLanes&) = delete;

  template <typename Job>
  asio::awaitable<std::invoke_result_t<Job&>> run(Job&& job) {
    static_assert(kJobInPlace<Job>, "a job built in the co_await expression must capture only references or pointers");
    using Result = std::invoke_result_t<Job&>;
    co_return co_await await_in_place(job, [this](auto& in_place, BlockingOutcome<Result>& outcome, auto handler) {
      submit(std::make_unique<Work<decltype(handler), std::remove_reference_t<Job>, Result>>(std::move(handler),
                                                                                              in_place, outcome));
    });
  }

  // How many lanes have been started on the pool so far.
  std::size_t lanes_started() const;

 private:
  struct Task {
    virtual ~Task() = default;
    virtual void execute() = 0;   // runs the job
    virtual void complete() = 0;  // resumes the awaiting task
  };
  template <typename Handler, typename Job, typename Result>
  struct Work final : Task {
    Work(Handler h, Job& j, BlockingOutcome<Result>& o) : handler(std::move(h)), job(j), outcome(o) {}
    void execute() override { outcome.run(job); }
    void complete() override {
      auto executor = asio::get_associated_executor(handler);
      asio::post(executor, std::move(handler));
    }
    Handler handler;
    Job& job;
    BlockingOutcome<Result>& outcome;
  };

  struct Shared {
    Options options;
    std::mutex mutex;
    std::deque<std::unique_ptr<Task>> queue;
    std::size_t lanes = 0;      // lanes running a job or waiting for one
    std::size_t lingering = 0;  // lanes waiting for a job
    std::size_t started = 0;
    std::atomic<std::size_t> queued{0};
    std::atomic<bool> closed{false};
  };

  void submit(std::unique_ptr<Task> task);
  static void lane(const std::shared_ptr<Shared>& shared);

  Runtime& runtime_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace qk::runtime
