#pragma once
#include "runtime/wait_queue.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace qk::runtime {

class DrainBarrier;

// One piece of work counted by a drain barrier, until it is destroyed or released.
class DrainGuard {
 public:
  DrainGuard() = default;
  DrainGuard(DrainBarrier* owner, std::uint64_t epoch) : owner_(owner), epoch_(epoch) {}
  DrainGuard(DrainGuard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), epoch_(other.epoch_) {}
  DrainGuard& operator=(DrainGuard&& other) noexcept;
  DrainGuard(const DrainGuard&) = delete;
  DrainGuard& operator=(const DrainGuard&) = delete;
  ~DrainGuard() { release(); }

  void release();
  bool holds() const { return owner_ != nullptr; }

 private:
  DrainBarrier* owner_ = nullptr;
  std::uint64_t epoch_ = 0;
};

// Lets a coroutine wait until the work under way when it began waiting has ended, without
// holding back work that begins later. Entering never waits; each guard counts in the current
// epoch. `drained()` opens a new epoch and resumes once every guard of the earlier ones is gone,
// whatever thread releases it. Waiting never blocks a thread.
class DrainBarrier {
 public:
  DrainBarrier() = default;
  DrainBarrier(const DrainBarrier&) = delete;
  DrainBarrier& operator=(const DrainBarrier&) = delete;

  DrainGuard enter();
  asio::awaitable<void> drained();

  // How many coroutines wait in drained() right now.
  std::size_t waiting() const;

 private:
  friend class DrainGuard;
  struct Waiter {
    std::uint64_t epoch;  // resumes once no guard of an epoch before this one is held
    PendingWaiter waiter;
  };

  void release(std::uint64_t epoch);
  void wait_for_drain(PendingWaiter waiter);
  bool drained_before(std::uint64_t epoch) const;  // mutex_ held

  mutable std::mutex mutex_;
  std::uint64_t epoch_ = 0;
  std::map<std::uint64_t, std::size_t> held_;  // guards held, by epoch; an epoch with none is absent
  std::deque<Waiter> waiters_;                 // in the order of their epochs
};

}  // namespace qk::runtime
