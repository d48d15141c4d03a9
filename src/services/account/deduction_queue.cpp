/*
 * Builds the line as a chain of one-shot events: enter swaps the newest event for its own under
 * the mutex, so each place holds the event of the one before it. turn waits on that event, and end
 * sets the place's own, which wakes the follower.
 */
#include "services/account/deduction_queue.h"

#include <utility>

namespace qk::services::account {

DeductionQueue::Place& DeductionQueue::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    // The place held so far ends before it is overwritten; otherwise its follower would wait for
    // ever.
    end();
    previous_ = std::move(other.previous_);
    mine_ = std::move(other.mine_);
  }
  return *this;
}

asio::awaitable<void> DeductionQueue::Place::turn() {
  // Moving the event out makes a second call return at once.
  if (auto previous = std::move(previous_)) co_await previous->wait();
}

void DeductionQueue::Place::end() {
  previous_.reset();
  if (auto mine = std::move(mine_)) mine->set();
}

DeductionQueue::Place DeductionQueue::enter() {
  auto mine = std::make_shared<runtime::OneShotEvent>();
  std::lock_guard lock(mutex_);
  auto previous = std::exchange(last_, mine);
  return Place(std::move(previous), std::move(mine));
}

bool DeductionQueue::idle() const {
  std::lock_guard lock(mutex_);
  return !last_ || last_->is_set();
}

}  // namespace qk::services::account
