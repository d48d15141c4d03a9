#pragma once
#include "runtime/async_mutex.h"
#include "services/catalogue/catalogue_access.h"

#include <memory>

namespace qk::test {

// A private in-memory catalogue behind its own FIFO async lock, for service tests that need the
// catalogue without the process-wide holder.
class TestCatalogue final : public services::CatalogueAccess {
 public:
  services::SharedConnection connection = services::open_catalogue_db();

  asio::awaitable<services::HeldCatalogue> lock() override {
    auto guard = std::make_shared<runtime::AsyncMutex::Guard>(co_await mutex_.lock());
    co_return services::HeldCatalogue(std::move(guard), *connection);
  }
  bool is_locked() const { return mutex_.is_locked(); }
  std::size_t waiting() const { return mutex_.waiting(); }

 private:
  runtime::AsyncMutex mutex_;
};

}  // namespace qk::test
