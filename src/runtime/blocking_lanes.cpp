#include "runtime/blocking_lanes.h"

#include <thread>

namespace qk::runtime {

BlockingLanes::BlockingLanes(Runtime& runtime, Options options)
    : runtime_(runtime), shared_(std::make_shared<Shared>()) {
  shared_->options = options;
}

BlockingLanes::~BlockingLanes() { shared_->closed.store(true, std::memory_order_release); }

std::size_t BlockingLanes::lanes_started() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->started;
}

void BlockingLanes::submit(std::unique_ptr<Task> task) {
  Shared& shared = *shared_;
  bool start = false;
  {
    std::lock_guard lock(shared.mutex);
    shared.queue.push_back(std::move(task));
    shared.queued.store(shared.queue.size(), std::memory_order_release);
    // A new lane only when the lanes waiting for work cannot take every queued job.
    start = shared.queue.size() > shared.lingering && shared.lanes < shared.options.most_lanes;
    if (start) {
      ++shared.lanes;
      ++shared.started;
    }
  }
  if (start) asio::post(runtime_.blocking_executor(), [owner = shared_] { lane(owner); });
}

void BlockingLanes::lane(const std::shared_ptr<Shared>& owner) {
  Shared& shared = *owner;
  std::unique_lock lock(shared.mutex);
  while (true) {
    if (!shared.queue.empty()) {
      std::unique_ptr<Task> task = std::move(shared.queue.front());
      shared.queue.pop_front();
      shared.queued.store(shared.queue.size(), std::memory_order_release);
      lock.unlock();
      task->execute();
      // The lane counts as waiting for work before the awaiting task resumes, so the job that
      // task hands out next finds it and starts no other lane.
      lock.lock();
      ++shared.lingering;
      lock.unlock();
      task->complete();
      task.reset();
      lock.lock();
      --shared.lingering;
      continue;
    }
    if (shared.lingering >= shared.options.lingering_lanes || shared.closed.load(std::memory_order_acquire)) break;
    ++shared.lingering;
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + shared.options.linger;
    while (shared.queued.load(std::memory_order_acquire) == 0 && !shared.closed.load(std::memory_order_acquire) &&
           std::chrono::steady_clock::now() < until)
      std::this_thread::yield();
    lock.lock();
    --shared.lingering;
    if (shared.queue.empty()) break;
  }
  --shared.lanes;
}

}  // namespace qk::runtime
