#pragma once
#include "runtime/wait_queue.h"

#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/use_awaitable.hpp>

#include <mutex>
#include <vector>

namespace qk::runtime {

// A signal that is set once and stays set. Coroutines that wait before it is set suspend
// without holding a thread and are all resumed when it is set; waiting afterwards returns at
// once. Setting it again does nothing.
class OneShotEvent {
 public:
  OneShotEvent() = default;
  OneShotEvent(const OneShotEvent&) = delete;
  OneShotEvent& operator=(const OneShotEvent&) = delete;

  void set();
  bool is_set() const;
  asio::awaitable<void> wait();

 private:
  template <typename Token>
  auto async_wait(Token&& token) {
    return asio::async_initiate<Token, void()>(
        [this](auto handler) {
          std::unique_lock lock(mutex_);
          if (set_) {
            lock.unlock();
            PendingWaiter(std::move(handler)).resume();
            return;
          }
          waiters_.emplace_back(std::move(handler));
        },
        token);
  }

  mutable std::mutex mutex_;
  bool set_ = false;
  std::vector<PendingWaiter> waiters_;
};

}  // namespace qk::runtime
