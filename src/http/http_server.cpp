/*
 * Brings up the loopback server: start_server builds the router, binds the first port it can get,
 * then spawns a task that serves on a blocking-pool thread. Binding comes before spawning, so the
 * serving task finds a transport in place. The server object is shared by that task and the
 * returned outcome, through which a caller can stop it.
 */
#include "http/http_server.h"

#include "http/loopback_transport.h"
#include "http/router.h"
#include "utils/diagnostic_line.h"

namespace qk::http {
namespace {

class LoopbackHttpServer final : public LoopbackServer {
 public:
  LoopbackHttpServer(const ServerState& state, const ServerSettings& settings)
      : router_(state, settings.page_origin) {}

  std::uint16_t port() const override { return port_; }
  // Waits until serve has returned, so call it only on a server whose serving task was spawned.
  void stop() override { transport_->stop(); }

  bool bind_loopback(std::uint16_t port, const ConnectionLimits& limits) {
    transport_ = LoopbackTransport::bind(port, limits);
    // Zero marks a server without a port, so a failed attempt leaves no stale number behind.
    port_ = transport_ ? port : 0;
    return transport_ != nullptr;
  }

  std::string serve() { return transport_->serve(router_); }

 private:
  // Declared before the transport, which keeps a pointer to it while serving, so it is destroyed
  // after the transport.
  Router router_;
  std::unique_ptr<LoopbackTransport> transport_;
  std::uint16_t port_ = 0;
};

asio::awaitable<void> run_http_server_task(runtime::Runtime& runtime, std::shared_ptr<LoopbackHttpServer> server) {
  utils::print_out(std::string("[HTTP] Serving with ") + kServingCall);
  // The transport runs its own event loop on the thread that serves; that thread comes from the
  // blocking pool, never from the workers.
  auto serve = [&server] { return server->serve(); };
  // The lambda holds a reference to `server`, which lives in this coroutine's frame; awaiting here
  // keeps both alive until serving ends.
  const std::string error = co_await runtime.run_blocking(serve);
  if (!error.empty()) utils::print_err("[HTTP] Server error: " + error);
  utils::print_out(std::string("[HTTP] ") + kServingCall + " loop returned");
}

}  // namespace

asio::awaitable<StartOutcome> start_server(runtime::Runtime& runtime, const ServerState& state,
                                           const ServerSettings& settings) {
  utils::print_out("[HTTP] start_server called");
  utils::print_out("[HTTP] State created");
  // The router holds the state, the cross-origin layer and the routes.
  auto server = std::make_shared<LoopbackHttpServer>(state, settings);
  utils::print_out("[HTTP] CORS configured");
  utils::print_out("[HTTP] Router configured");

  ConnectionLimits limits;
  limits.body_bytes = settings.body_limit;
  std::optional<std::uint16_t> bound;
  for (const std::uint16_t port : settings.ports) {
    // Whatever makes the bind fail, the loop moves on to the next port in the list.
    if (server->bind_loopback(port, limits)) {
      utils::print_out("[HTTP] Server starting on port " + std::to_string(port));
      bound = port;
      break;
    }
    utils::print_out("[HTTP] Port " + std::to_string(port) + " is in use, trying next...");
  }
  if (!bound) co_return StartOutcome{std::nullopt, kAllPortsOccupied, nullptr};

  // The captured copy keeps the server alive even if the caller drops the outcome; `runtime` is
  // held by reference and must outlive the task.
  runtime.spawn([&runtime, server]() { return run_http_server_task(runtime, server); });
  // A plain wait: an error from serving goes to the log, not into the outcome.
  co_await runtime::sleep_for(settings.settle);
  co_return StartOutcome{bound, {}, server};
}

}  // namespace qk::http
