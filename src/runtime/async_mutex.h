#pragma once
#include "runtime/async_semaphore.h"

namespace qk::runtime {

// Mutual exclusion for coroutines: a semaphore of one permit, FIFO, never blocking a thread.
class AsyncMutex {
 public:
  using Guard = SemaphorePermit;

  asio::awaitable<Guard> lock() { return permit_.acquire(); }
  Guard try_lock() { return permit_.try_acquire(); }
  bool is_locked() const { return permit_.available() == 0; }
  std::size_t waiting() const { return permit_.waiting(); }

 private:
  AsyncSemaphore permit_{1};
};

}  // namespace qk::runtime
