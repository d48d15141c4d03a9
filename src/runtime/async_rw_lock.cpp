/*
 * Grants a coroutine lock at once when nobody waits and the state allows it, and otherwise queues
 * the caller. Releasing a guard updates the state and passes the lock to the front of the queue,
 * all under one mutex.
 */
#include "runtime/async_rw_lock.h"

#include <vector>

namespace qk::runtime {

RwGuard& RwGuard::operator=(RwGuard&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
    mode_ = other.mode_;
  }
  return *this;
}

void RwGuard::release() {
  // Clearing the owner first makes a second release do nothing.
  if (auto* owner = std::exchange(owner_, nullptr)) owner->release(mode_);
}

bool AsyncRwLock::can_grant(RwGuard::Mode mode) const {
  if (mode == RwGuard::Mode::read) return !writer_;
  return !writer_ && readers_ == 0;
}

void AsyncRwLock::grant(RwGuard::Mode mode) {
  if (mode == RwGuard::Mode::read)
    ++readers_;
  else
    writer_ = true;
}

asio::awaitable<RwGuard> AsyncRwLock::acquire(RwGuard::Mode mode) {
  {
    std::lock_guard lock(mutex_);
    // The empty-queue test stops a new reader from overtaking a waiting writer.
    if (waiters_.empty() && can_grant(mode)) {
      grant(mode);
      co_return RwGuard(this, mode);
    }
  }
  // The mutex was let go, so async_wait tests again before queuing. Once this resumes, the lock is
  // already counted for this caller.
  co_await async_wait(mode, asio::use_awaitable);
  co_return RwGuard(this, mode);
}

asio::awaitable<RwGuard> AsyncRwLock::read() { return acquire(RwGuard::Mode::read); }
asio::awaitable<RwGuard> AsyncRwLock::write() { return acquire(RwGuard::Mode::write); }

void AsyncRwLock::release(RwGuard::Mode mode) {
  std::vector<PendingWaiter> wake;
  {
    std::lock_guard lock(mutex_);
    if (mode == RwGuard::Mode::read)
      --readers_;
    else
      writer_ = false;
    // Grant from the front of the queue for as long as the front can run: a run of readers
    // together, or one writer alone.
    while (!waiters_.empty() && can_grant(waiters_.front().mode)) {
      // Counted before the waiter resumes, so no newcomer can slip in. With read, read, write
      // queued, a leaving writer admits both readers and the write stays.
      grant(waiters_.front().mode);
      wake.push_back(std::move(waiters_.front().waiter));
      waiters_.pop_front();
      if (writer_) break;
    }
  }
  // Resumed outside the mutex, since the woken code may use this lock again.
  for (auto& w : wake) std::move(w).resume();
}

}  // namespace qk::runtime
