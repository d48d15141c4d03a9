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
  // Request bodies above this size are refused with 413.
  std::size_t body_limit = 2 * 1024 * 1024;
  // How long start_server waits after the serving task has started.
  std::chrono::milliseconds settle = std::chrono::milliseconds(500);
};

// A bound and serving loopback server. The program never stops it; tests do.
class LoopbackServer {
 public:
  virtual ~LoopbackServer() = default;
  virtual std::uint16_t port() const = 0;
  // Ends serving and waits for the open connections to finish.
  virtual void stop() = 0;
};

struct StartOutcome {
  std::optional<std::uint16_t> port;  // the bound port, or nothing with `error`
  std::string error;
  std::shared_ptr<LoopbackServer> server;
};

// Builds the router, binds 127.0.0.1 on the first free port of `settings.ports`, starts the
// serving task on `runtime` and answers the port once `settings.settle` has passed; answers
// kAllPortsOccupied at once when no port can be bound.
asio::awaitable<StartOutcome> start_server(runtime::Runtime& runtime, ServerState state, ServerSettings settings);

}  // namespace qk::http
