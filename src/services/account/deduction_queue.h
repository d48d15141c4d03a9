#pragma once
#include "runtime/one_shot_event.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <mutex>

namespace qk::services::account {

// Deductions go one at a time, in the order they were made. A deduction takes its place in line
// synchronously, at the moment it is made, so the order never depends on when its task first
// runs; its turn comes once every earlier place has ended.
class DeductionQueue {
 public:
  // One place in line. Ending it (destroying it) lets the next place have its turn.
  class Place {
   public:
    Place() = default;
    Place(Place&&) noexcept = default;
    Place& operator=(Place&& other) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() { end(); }

    // Resumes once every earlier place has ended; at once when none is left.
    asio::awaitable<void> turn();
    void end();

   private:
    friend class DeductionQueue;
    Place(std::shared_ptr<runtime::OneShotEvent> previous, std::shared_ptr<runtime::OneShotEvent> mine)
        : previous_(std::move(previous)), mine_(std::move(mine)) {}
    std::shared_ptr<runtime::OneShotEvent> previous_;
    std::shared_ptr<runtime::OneShotEvent> mine_;
  };

  DeductionQueue() = default;
  DeductionQueue(const DeductionQueue&) = delete;
  DeductionQueue& operator=(const DeductionQueue&) = delete;

  // Takes the next place in line; never waits.
  Place enter();
  // True when every place taken so far has ended.
  bool idle() const;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<runtime::OneShotEvent> last_;  // the newest place's end; guarded by mutex_
};

}  // namespace qk::services::account
