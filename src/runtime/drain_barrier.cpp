/*
 * Counts held guards by epoch and resumes a waiter once no guard of an earlier epoch remains.
 * Entering adds to the current epoch, waiting opens the next one, and a release that empties an
 * epoch may free several waiters from the front of the queue.
 */
#include "runtime/drain_barrier.h"

#include <asio/async_result.hpp>
#include <asio/use_awaitable.hpp>

#include <vector>

namespace qk::runtime {

DrainGuard& DrainGuard::operator=(DrainGuard&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    epoch_ = other.epoch_;
  }
  return *this;
}

void DrainGuard::release() {
  if (auto* owner = std::exchange(owner_, nullptr)) owner->release(epoch_);
}

DrainGuard DrainBarrier::enter() {
  std::lock_guard lock(mutex_);
  ++held_[epoch_];
  return DrainGuard(this, epoch_);
}

asio::awaitable<void> DrainBarrier::drained() {
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this](auto handler) { wait_for_drain(PendingWaiter(std::move(handler))); }, asio::use_awaitable);
}

std::size_t DrainBarrier::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

bool DrainBarrier::drained_before(std::uint64_t epoch) const {
  // The map is sorted, so its first key is the oldest epoch still held.
  return held_.empty() || held_.begin()->first >= epoch;
}

void DrainBarrier::wait_for_drain(PendingWaiter waiter) {
  std::unique_lock lock(mutex_);
  // Guards entered in epoch 0 give this waiter 1; guards entered afterwards count in epoch 1 and
  // do not delay it.
  const std::uint64_t until = ++epoch_;
  if (drained_before(until)) {
    lock.unlock();
    std::move(waiter).resume();
    return;
  }
  waiters_.push_back(Waiter{until, std::move(waiter)});
}

void DrainBarrier::release(std::uint64_t epoch) {
  std::vector<PendingWaiter> wake;
  {
    std::lock_guard lock(mutex_);
    const auto held = held_.find(epoch);
    // An entry left at zero would still be the first key and keep drained_before() false.
    if (--held->second == 0) held_.erase(held);
    while (!waiters_.empty() && drained_before(waiters_.front().epoch)) {
      wake.push_back(std::move(waiters_.front().waiter));
      waiters_.pop_front();
    }
  }
  for (auto& waiter : wake) std::move(waiter).resume();
}

}  // namespace qk::runtime
