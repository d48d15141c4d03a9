#pragma once
#include "main/state_holders.h"

#include <asio/awaitable.hpp>

namespace qk::commands {

// The web-service client, copied under its holder's lock. Requests are sent with the copy after
// the lock is released, so no request holds up the others while it waits for the network.
inline asio::awaitable<ApiClient> copy_api_client() {
  auto api = co_await obtain<ApiClient>().lock();
  co_return *api;
}

}  // namespace qk::commands
