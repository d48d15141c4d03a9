#pragma once
#include "runtime/runtime.h"
#include "runtime/wait_queue.h"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qk::runtime {

// Runs `job` on the blocking pool and waits at most `limit` for it. Answers the job's result,
// or nothing when the limit passed first; the job then finishes on its own and its result is
// dropped. An exception of the job reaches the caller. For calls that can hang without end
// (a desktop service that waits for a prompt or a stalled bus).
//
// As with run_blocking, nothing that owns data is built inside a co_await expression (g++ 12
// destroys such objects twice): the initiation below sees the job and the shared state only
// through pointers.
template <typename T>
asio::awaitable<std::optional<T>> run_blocking_for(Runtime& runtime, const std::function<T()>& job,
                                                   std::chrono::steady_clock::duration limit) {
  struct Race {
    std::mutex mutex;
    bool settled = false;
    bool timed_out = false;
    std::optional<T> value;
    std::exception_ptr error;
    std::optional<PendingWaiter> waiter;
    void settle(bool by_timer) {
      std::unique_lock lock(mutex);
      if (settled) return;
      settled = true;
      timed_out = by_timer;
      auto resumed = std::move(*waiter);
      waiter.reset();
      lock.unlock();
      std::move(resumed).resume();
    }
  };
  std::shared_ptr<Race> race = std::make_shared<Race>();
  std::shared_ptr<asio::steady_timer> timer = std::make_shared<asio::steady_timer>(runtime.executor(), limit);
  const std::shared_ptr<Race>* race_in_place = &race;
  const std::shared_ptr<asio::steady_timer>* timer_in_place = &timer;
  const std::function<T()>* job_in_place = &job;
  Runtime* owner = &runtime;
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [race_in_place, timer_in_place, job_in_place, owner](auto handler) {
        // Copied first: once the waiter is stored, the awaiting coroutine may resume and end.
        std::shared_ptr<Race> shared = *race_in_place;
        std::shared_ptr<asio::steady_timer> waiting = *timer_in_place;
        std::function<T()> owned_job = *job_in_place;
        {
          std::lock_guard lock(shared->mutex);
          shared->waiter.emplace(std::move(handler));
        }
        waiting->async_wait([shared, waiting](const asio::error_code&) { shared->settle(true); });
        asio::post(owner->blocking_executor(), [shared, job = std::move(owned_job)] {
          std::optional<T> value;
          std::exception_ptr error;
          try {
            value.emplace(job());
          } catch (...) {
            error = std::current_exception();
          }
          {
            std::lock_guard lock(shared->mutex);
            if (shared->settled) return;
            shared->value = std::move(value);
            shared->error = error;
          }
          shared->settle(false);
        });
      },
      asio::use_awaitable);
  std::lock_guard lock(race->mutex);
  if (race->timed_out) co_return std::nullopt;
  if (race->error) std::rethrow_exception(race->error);
  co_return std::move(race->value);
}

}  // namespace qk::runtime
