/*
 * set() flips the flag and takes the whole waiter list in one locked step, then resumes the
 * waiters unlocked.
 */
#include "runtime/one_shot_event.h"

namespace qk::runtime {

void OneShotEvent::set() {
  std::vector<PendingWaiter> released;
  {
    std::lock_guard lock(mutex_);
    if (set_) return;
    set_ = true;
    released.swap(waiters_);
  }
  for (auto& waiter : released) std::move(waiter).resume();
}

bool OneShotEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

asio::awaitable<void> OneShotEvent::wait() {
  if (is_set()) co_return;
  // The flag is checked again under the mutex, so a set() since the check above is not missed.
  co_await async_wait(asio::use_awaitable);
}

}  // namespace qk::runtime
