/*
 * Passes permits around under one mutex: a returned permit either raises the free count or goes
 * straight to the oldest queued waiter, whose acquire() then wraps it in a guard.
 */
#include "runtime/async_semaphore.h"

namespace qk::runtime {

SemaphorePermit& SemaphorePermit::operator=(SemaphorePermit&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

void SemaphorePermit::release() {
  if (auto* owner = std::exchange(owner_, nullptr)) owner->release_one();
}

asio::awaitable<SemaphorePermit> AsyncSemaphore::acquire() {
  if (auto permit = try_acquire(); permit.holds()) co_return permit;
  // async_wait checks the count again under the mutex, so a permit returned after try_acquire
  // failed is taken, not missed.
  co_await async_wait(asio::use_awaitable);
  // The releasing side handed its permit straight to this waiter.
  co_return SemaphorePermit(this);
}

SemaphorePermit AsyncSemaphore::try_acquire() {
  std::lock_guard lock(mutex_);
  if (available_ == 0 || !waiters_.empty()) return {};
  --available_;
  return SemaphorePermit(this);
}

void AsyncSemaphore::release_one() {
  std::unique_lock lock(mutex_);
  if (waiters_.empty()) {
    ++available_;
    return;
  }
  // available_ stays as it is on a hand-over: with 0 free and two waiting, a release leaves 0 free
  // and one waiting.
  PendingWaiter next = std::move(waiters_.front());
  waiters_.pop_front();
  lock.unlock();
  std::move(next).resume();
}

std::size_t AsyncSemaphore::available() const {
  std::lock_guard lock(mutex_);
  return available_;
}

std::size_t AsyncSemaphore::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

}  // namespace qk::runtime
