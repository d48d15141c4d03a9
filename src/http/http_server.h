#pragma once
#include "http/server_state.h"
#include "runtime/runtime.h"

#include <asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qk::http {

// The ports the loopback server tries, in order.
inline const std::vector<std::uint16_t> kServerPorts = {19080, 19081, 19082, 19083, 19084, 19085};

inline constexpr const char* kAllPortsOccupied = "All ports in the group are occupied";

struct ServerSettings {
  // The stored page's own origin, the only one whose requests are served.
  std::string page_origin;
  std::vector<std::uint16_t> ports = kServerPorts;
  // Request bodies above this size, as received, chunked or not, are refused with 413.
  std::size_t body_limit = 2 * 1024 * 1024;
  // How long start_server waits after the serving task has started.
  std::chrono::milliseconds settle = std::chrono::milliseconds(500);
};

// A bound and serving loopback server. The program never stops it; tests do.
class LoopbackServer {
 public:
  virtual ~LoopbackServer() = default;
  virtual std::uint16_t port() const = 0;
  // Ends serving: waits for the route handlers that run and drops the open connections.
  virtual void stop() = 0;
};

// What start_server answers. Not an aggregate: g++ 12 destroys an aggregate that a co_await
// expression yields twice.
struct StartOutcome {
  StartOutcome() = default;
  StartOutcome(std::optional<std::uint16_t> bound, std::string failure, std::shared_ptr<LoopbackServer> running)
      : port(bound), error(std::move(failure)), server(std::move(running)) {}

  std::optional<std::uint16_t> port;  // the bound port, or nothing with `error`
  std::string error;
  std::shared_ptr<LoopbackServer> server;
};

// Builds the router, binds 127.0.0.1 on the first free port of `settings.ports`, starts the
// serving task on `runtime` and answers the port once `settings.settle` has passed; answers
// kAllPortsOccupied at once when no port can be bound. The caller keeps `state` and `settings`
// alive until the call ends (g++ 12 destroys an aggregate built inside a co_await expression
// twice, so they are passed by reference from named variables).
asio::awaitable<StartOutcome> start_server(runtime::Runtime& runtime, const ServerState& state,
                                           const ServerSettings& settings);

}  // namespace qk::http
