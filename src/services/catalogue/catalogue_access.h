#pragma once
#include "services/catalogue/sqlite_service.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <utility>

namespace qk::services {

// The catalogue while its async lock is held: the connection stays reachable, and the lock held,
// for as long as this object lives.
class HeldCatalogue {
 public:
  HeldCatalogue(std::shared_ptr<void> lock, CatalogueConnection& connection)
      : lock_(std::move(lock)), connection_(&connection) {}
  CatalogueConnection& connection() const { return *connection_; }

 private:
  std::shared_ptr<void> lock_;
  CatalogueConnection* connection_;
};

// How a service reaches the process-wide catalogue: awaiting lock() takes the catalogue's FIFO
// async lock (the waiting task yields its thread) and answers the held catalogue.
class CatalogueAccess {
 public:
  virtual ~CatalogueAccess() = default;
  virtual asio::awaitable<HeldCatalogue> lock() = 0;
};

}  // namespace qk::services
