#pragma once
#include "runtime/runtime.h"

#include <asio/use_future.hpp>

#include <chrono>
#include <future>

namespace qk::test {

// Runs `task` on `rt` and blocks the test thread until it ends (or fails after `limit`).
template <typename T>
T run_on(runtime::Runtime& rt, asio::awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(20)) {
  auto future = asio::co_spawn(rt.executor(), std::move(task), asio::use_future);
  if (future.wait_for(limit) != std::future_status::ready) throw std::runtime_error("task did not finish in time");
  return future.get();
}

}  // namespace qk::test
