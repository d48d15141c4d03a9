#pragma once
#include "http/router.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qk::http {

// What one client may hold of the server. Any local user can connect, so every resource a
// connection takes is bounded.
struct ConnectionLimits {
  // The header section (request line, field lines and the empty line that ends them) and the
  // field lines of a chunked body's trailer section, together.
  std::size_t header_bytes = 8 * 1024;
  std::size_t header_fields = 100;  // header and trailer fields together
  // Everything after the header section as received: a chunked body's framing and trailers too.
  std::size_t body_bytes = 2 * 1024 * 1024;
  std::size_t open_connections = 64;
  // For a complete header section, counted from the connection's start or from the previous
  // reply of a kept-alive connection; also for reading a body and writing a reply.
  std::chrono::milliseconds read_time = std::chrono::seconds(5);
};

// Carries HTTP/1.1 between loopback clients and a Router, on an event loop of its own.
// A connection is accepted only from a socket of the user who runs this program; every answer
// but a route handler's 200 ends its connection.
class LoopbackTransport {
 public:
  // Binds 127.0.0.1:port without SO_REUSEPORT and listens with a backlog of 128; nothing when
  // the port cannot be bound.
  static std::unique_ptr<LoopbackTransport> bind(std::uint16_t port, ConnectionLimits limits);

  virtual ~LoopbackTransport() = default;

  // Serves `router` until stop(), on the calling thread and a few threads of its own; answers
  // the error that ended serving, empty when stop() ended it. `router` outlives the call.
  virtual std::string serve(const Router& router) = 0;

  // Ends serving: waits for serve() to return and for the route handlers that run; the open
  // connections are dropped.
  virtual void stop() = 0;
};

// The name of the call serve() makes, for the server's start lines.
inline constexpr const char* kServingCall = "async_accept";

}  // namespace qk::http
