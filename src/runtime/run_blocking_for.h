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
template <typename T>
asio::awaitable<std::optional<T>> run_blocking_for(Runtime& runtime, std::function<T()> job,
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
  auto race = std::make_shared<Race>();
  auto timer = std::make_shared<asio::steady_timer>(runtime.executor(), limit);
  auto blocking = runtime.blocking_executor();
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(
      [race, timer, blocking, job = std::move(job)](auto handler) mutable {
        {
          std::lock_guard lock(race->mutex);
          race->waiter.emplace(std::move(handler));
        }
        asio::post(blocking, [race, job = std::move(job)] {
          std::optional<T> value;
          std::exception_ptr error;
          try {
            value.emplace(job());
          } catch (...) {
            error = std::current_exception();
          }
          {
            std::lock_guard lock(race->mutex);
            if (race->settled) return;
            race->value = std::move(value);
            race->error = error;
          }
          race->settle(false);
        });
        timer->async_wait([race, timer](const asio::error_code&) { race->settle(true); });
      },
      asio::use_awaitable);
  std::lock_guard lock(race->mutex);
  if (race->timed_out) co_return std::nullopt;
  if (race->error) std::rethrow_exception(race->error);
  co_return std::move(race->value);
}

}  // namespace qk::runtime
