#pragma once
#include "runtime/wait_queue.h"

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace qk::runtime {

class AsyncRwLock;

// Holds a read or a write lock and releases it when destroyed.
class RwGuard {
 public:
  enum class Mode { read, write };
  RwGuard() = default;
  RwGuard(AsyncRwLock* owner, Mode mode) : owner_(owner), mode_(mode) {}
  RwGuard(RwGuard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), mode_(other.mode_) {}
  RwGuard& operator=(RwGuard&& other) noexcept;
  RwGuard(const RwGuard&) = delete;
  RwGuard& operator=(const RwGuard&) = delete;
  ~RwGuard() { release(); }

  void release();
  bool holds() const { return owner_ != nullptr; }

 private:
  AsyncRwLock* owner_ = nullptr;
  Mode mode_ = Mode::read;
};

// Read-write lock for coroutines, fair in arrival order: a reader that arrives after a waiting
// writer waits behind it, so writers are never starved. Waiting never blocks a thread.
class AsyncRwLock {
 public:
  AsyncRwLock() = default;
  AsyncRwLock(const AsyncRwLock&) = delete;
  AsyncRwLock& operator=(const AsyncRwLock&) = delete;

  asio::awaitable<RwGuard> read();
  asio::awaitable<RwGuard> write();

 private:
  friend class RwGuard;
  struct Waiter {
    RwGuard::Mode mode;
    PendingWaiter waiter;
  };

  bool can_grant(RwGuard::Mode mode) const;  // mutex_ held
  void grant(RwGuard::Mode mode);            // mutex_ held
  void release(RwGuard::Mode mode);
  asio::awaitable<RwGuard> acquire(RwGuard::Mode mode);

  template <typename Token>
  auto async_wait(RwGuard::Mode mode, Token&& token) {
    return asio::async_initiate<Token, void()>(
        [this, mode](auto handler) {
          std::unique_lock lock(mutex_);
          if (waiters_.empty() && can_grant(mode)) {
            grant(mode);
            lock.unlock();
            PendingWaiter(std::move(handler)).resume();
            return;
          }
          waiters_.push_back(Waiter{mode, PendingWaiter(std::move(handler))});
        },
        token);
  }

  std::mutex mutex_;
  std::size_t readers_ = 0;
  bool writer_ = false;
  std::deque<Waiter> waiters_;
};

}  // namespace qk::runtime
