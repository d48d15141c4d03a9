#pragma once
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qk::test {

// One request as the fake received it.
struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // in arrival order, names as sent
  std::string body{};

  // The first header of that name (letter case ignored).
  std::optional<std::string> header(std::string_view name) const;
  // The body parsed as JSON (throws when it is not JSON).
  nlohmann::json json() const { return nlohmann::json::parse(body); }
};

// How the fake answers one request.
struct ScriptedReply {
  int status = 200;
  std::string body{};
  std::string content_type = "application/json";
  std::chrono::milliseconds delay{0};  // waited before answering
  bool close_connection = false;       // the connection is closed mid-reply: no complete answer
  std::vector<std::pair<std::string, std::string>> headers{};  // sent besides Content-Type
  // This many bytes of 'x' follow `body`, made while sending and never held whole; with
  // `chunked` the reply announces no length.
  std::size_t streamed_bytes = 0;
  bool chunked = false;

  static ScriptedReply json(const nlohmann::json& body, int status = 200) {
    return ScriptedReply{status, body.dump(), "application/json", {}, false};
  }
  static ScriptedReply raw(int status, std::string body, std::string content_type = "text/plain") {
    return ScriptedReply{status, std::move(body), std::move(content_type), {}, false};
  }
  ScriptedReply after(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
  }
};

using RouteHandler = std::function<ScriptedReply(const RecordedRequest&)>;

// A stand-in for the maker's web services: an HTTPS server on 127.0.0.1 with a certificate of
// a test authority made when it starts. Each route (method and exact path) has a default
// handler; a test scripts replies on top of it. Every request is recorded.
//
// Answer order for one request: the oldest reply queued by script_once for its route, else the
// reply set by script, else the route's handler, else 404.
class FakeWebService {
 public:
  struct Options {
    std::uint16_t port = 0;  // 0: a free port chosen by the kernel
    int threads = 128;       // requests handled at once
  };

  FakeWebService();
  explicit FakeWebService(Options options);
  ~FakeWebService();
  FakeWebService(const FakeWebService&) = delete;
  FakeWebService& operator=(const FakeWebService&) = delete;

  std::uint16_t port() const;
  std::string base_url() const;  // "https://127.0.0.1:<port>"
  // A PEM file holding the test authority (in a folder removed with the fake).
  const std::string& ca_file() const;

  // The default handler of a route; replaces an earlier one.
  void route(const std::string& method, const std::string& path, RouteHandler handler);
  // Every later request to the route answers `reply`, until reset_scripts().
  void script(const std::string& method, const std::string& path, ScriptedReply reply);
  // The next request to the route answers `reply`; several queue in order.
  void script_once(const std::string& method, const std::string& path, ScriptedReply reply);
  // Forgets every script; the routes' handlers answer again.
  void reset_scripts();

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& path) const;
  void clear_requests();
  // Waits until at least `count` requests to `path` have arrived; false after `limit`.
  bool wait_for_requests(const std::string& path, std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(60)) const;
  // The most requests that were being handled at the same moment since the start.
  std::size_t max_in_flight() const;
  // The requests to `path` answered so far; one whose reply still waits out its delay is not.
  std::size_t answered(const std::string& path) const;
  // Every reply still waiting out its delay is sent at once.
  void release_delayed_replies();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qk::test
