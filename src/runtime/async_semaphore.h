#pragma once
#include "runtime/wait_queue.h"

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <deque>
#include <mutex>

namespace qk::runtime {

class AsyncSemaphore;

// Holds one permit of a semaphore and gives it back when destroyed.
class SemaphorePermit {
 public:
  SemaphorePermit() = default;
  explicit SemaphorePermit(AsyncSemaphore* owner) : owner_(owner) {}
  SemaphorePermit(SemaphorePermit&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
  SemaphorePermit& operator=(SemaphorePermit&& other) noexcept;
  SemaphorePermit(const SemaphorePermit&) = delete;
  SemaphorePermit& operator=(const SemaphorePermit&) = delete;
  ~SemaphorePermit() { release(); }

  void release();
  bool holds() const { return owner_ != nullptr; }

 private:
  AsyncSemaphore* owner_ = nullptr;
};

// Counting semaphore for coroutines. Waiting suspends the coroutine and never blocks its thread;
// waiters are served strictly in arrival order (a released permit goes to the oldest waiter,
// never to a newcomer).
class AsyncSemaphore {
 public:
  explicit AsyncSemaphore(std::size_t permits) : available_(permits) {}
  AsyncSemaphore(const AsyncSemaphore&) = delete;
  AsyncSemaphore& operator=(const AsyncSemaphore&) = delete;

  asio::awaitable<SemaphorePermit> acquire();
  SemaphorePermit try_acquire();

  std::size_t available() const;
  std::size_t waiting() const;

 private:
  friend class SemaphorePermit;
  void release_one();

  template <typename Token>
  auto async_wait(Token&& token) {
    return asio::async_initiate<Token, void()>(
        [this](auto handler) {
          std::unique_lock lock(mutex_);
          if (available_ > 0 && waiters_.empty()) {
            --available_;
            lock.unlock();
            PendingWaiter(std::move(handler)).resume() ;
            return;
          }
          waiters_.emplace_back(std::move(handler));
        },
        token);
  }

  mutable std::mutex mutex_;
  std::size_t available_;
  std::deque<PendingWaiter> waiters_;
};

}  // namespace qk::runtime
