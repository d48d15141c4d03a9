#pragma once
#include "runtime/wait_queue.h"

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <mutex>
#include <optional>

namespace qk::runtime {

// Lets one coroutine wait, without blocking its thread, until a known number of tasks have
// counted down.
class TaskLatch {
 public:
  explicit TaskLatch(std::size_t count) : remaining_(count) {}
  TaskLatch(const TaskLatch&) = delete;
  TaskLatch& operator=(const TaskLatch&) = delete;

  void count_down() {
    std::unique_lock lock(mutex_);
    if (remaining_ == 0 || --remaining_ > 0 || !waiter_) return;
    PendingWaiter waiter = std::move(*waiter_);
    waiter_.reset();
    lock.unlock();
    std::move(waiter).resume();
  }

  // Resumes once every task has counted down; at once when none is left. One waiter only.
  asio::awaitable<void> wait() {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
        [this](auto handler) {
          std::unique_lock lock(mutex_);
          if (remaining_ == 0) {
            lock.unlock();
            PendingWaiter(std::move(handler)).resume();
            return;
          }
          waiter_.emplace(std::move(handler));
        },
        asio::use_awaitable);
  }

 private:
  std::mutex mutex_;
  std::size_t remaining_;
  std::optional<PendingWaiter> waiter_;
};

}  // namespace qk::runtime
