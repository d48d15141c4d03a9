#pragma once
#include "http/server_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qk::http {

// What the router needs of a request's header section, whichever HTTP library read it.
struct RequestHead {
  std::string method;
  std::string path;  // the request target without its query
  std::vector<std::string> hosts;    // every Host header value, in order
  std::vector<std::string> origins;  // every Origin header value, in order
  std::string content_type;
};

// One reply. Not an aggregate: g++ 12 destroys an aggregate that a co_await expression yields
// twice.
struct Reply {
  Reply() = default;
  explicit Reply(int code) : status(code) {}

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Type
  std::string content_type;                                  // empty: no body, no Content-Type
  std::string body;
  // Every answer but a route handler's 200 ends its connection, so that nothing the client sent
  // after a refused request's header section is ever read as a request.
  bool ends_connection = true;
};

// The reply sent when a request's body passes the limit.
Reply body_too_large();

// The server's access rules, cross-origin layer and routes, apart from the library that carries
// the bytes: the transport hands over a request's header section first and reads the body only
// when `screen` lets the request through.
class Router {
 public:
  Router(ServerState state, std::string page_origin) : state_(std::move(state)), page_origin_(std::move(page_origin)) {}

  // The answer given from the header section alone: 403 for a foreign Origin or a Host that
  // does not name this server on `port`, the preflight's 200, 404 for an unknown path and 405
  // for a method the route does not take. Nothing when the request goes on to its route.
  std::optional<Reply> screen(const RequestHead& head, std::uint16_t port) const;

  // Reads the body as the route's record and runs the handler; a body the reader refuses gets
  // its status and reason and the handler does not run. Only for requests `screen` let through.
  Reply answer(const RequestHead& head, const std::string& body) const;

  // The same answer when it can be given without waiting for a lock or for the disk; nothing
  // when the request must go to `answer` on a thread that may wait.
  std::optional<Reply> answer_without_waiting(const RequestHead& head, const std::string& body) const;

  // Adds the cross-origin headers that every reply carries.
  void add_cross_origin_headers(const RequestHead& head, Reply& reply) const;

 private:
  ServerState state_;
  std::string page_origin_;
};

}  // namespace qk::http
