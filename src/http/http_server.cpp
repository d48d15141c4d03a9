#include "http/http_server.h"

#include "http/access_rules.h"
#include "http/json_body.h"
#include "http/peer_uid.h"
#include "http/routes.h"
#include "utils/diagnostic_line.h"

#include <httplib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <thread>

namespace qk::http {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr int kListenBacklog = 128;

// The paths the router knows and the method each takes.
const std::map<std::string, std::string, std::less<>> kRouteMethods = {
    {"/api/ping", "GET"},
    {"/api/getsingleFilebyfilename", "POST"},
    {"/api/debug/emit-progress", "POST"},
    {"/api/debug/open-folder", "POST"},
    {"/api/debug/get-files", "POST"},
};

void answer_json(httplib::Response& res, const ordered_json& body) { res.set_content(body.dump(), "application/json"); }

std::vector<std::string> header_values(const httplib::Request& req, const char* name) {
  std::vector<std::string> values;
  const auto count = req.get_header_value_count(name);
  for (std::size_t i = 0; i < count; ++i) values.push_back(req.get_header_value(name, i));
  return values;
}

// The connection comes from a socket of the user who runs this program.
bool peer_is_this_user(const httplib::Request& req) {
  if (req.remote_port <= 0 || req.local_port <= 0) return false;
  const auto owner = tcp_socket_owner({req.remote_addr, static_cast<std::uint16_t>(req.remote_port)},
                                      {req.local_addr, static_cast<std::uint16_t>(req.local_port)});
  return owner && *owner == ::geteuid();
}

class LoopbackHttpServer final : public LoopbackServer, public httplib::Server {
 public:
  LoopbackHttpServer(ServerState state, ServerSettings settings) : state_(std::move(state)), settings_(std::move(settings)) {}

  std::uint16_t port() const override { return port_; }

  void stop() override {
    // Serving may not have begun yet when a test stops a server it has just started.
    for (int i = 0; i < 5000 && !is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    httplib::Server::stop();
  }

  void configure_cross_origin() {
    set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
    set_post_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      const auto origin = classify_origin(header_values(req, "Origin"), settings_.page_origin);
      const bool preflight = req.method == "OPTIONS" && res.status == 200;
      for (const auto& [name, value] : cross_origin_headers(origin, preflight, settings_.page_origin))
        res.set_header(name.c_str(), value);
    });
    set_error_handler([](const httplib::Request&, httplib::Response& res) {
      if (res.status == 413 && res.body.empty()) res.set_content("Request body too large", "text/plain; charset=utf-8");
    });
  }

  void configure_routes() {
    Get("/api/ping", [](const httplib::Request&, httplib::Response& res) { answer_json(res, handle_ping()); });
    post_record("/api/getsingleFilebyfilename", {{"filename", FieldKind::Text}}, [this](const std::vector<json>& v) {
      return handle_get_single_file_by_filename(state_, v[0].get<std::string>());
    });
    post_record("/api/debug/emit-progress", {{"processed", FieldKind::Int32}, {"total", FieldKind::Int32}},
                [this](const std::vector<json>& v) {
                  return handle_debug_emit_progress(state_, v[0].get<std::int32_t>(), v[1].get<std::int32_t>());
                });
    post_record("/api/debug/open-folder", {{"folder_path", FieldKind::Text}}, [this](const std::vector<json>& v) {
      return handle_debug_open_folder(state_, v[0].get<std::string>());
    });
    post_record("/api/debug/get-files", {{"folder_path", FieldKind::Text}},
                [](const std::vector<json>& v) { return handle_debug_get_files(v[0].get<std::string>()); });
    set_payload_max_length(settings_.body_limit);
  }

  // Binds 127.0.0.1:port without SO_REUSEPORT, so a port another program (or another copy of
  // this one) listens on stays taken.
  bool bind_loopback(std::uint16_t port) {
    set_address_family(AF_INET);
    // A reply goes out as two writes (head, body); without this, Nagle's algorithm holds the
    // second until the client's delayed acknowledgement, some 40 ms on loopback.
    set_tcp_nodelay(true);
    set_socket_options([](socket_t sock) {
      int yes = 1;
      ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (!bind_to_port("127.0.0.1", port)) return false;
    // The library listens with a small fixed backlog; listening again sets ours.
    ::listen(svr_sock_, kListenBacklog);
    port_ = port;
    return true;
  }

 private:
  template <typename Handler>
  void post_record(const char* path, std::vector<FieldSpec> fields, Handler handler) {
    Post(path, [fields = std::move(fields), handler](const httplib::Request& req, httplib::Response& res) {
      auto record = read_json_record(req.get_header_value("Content-Type"), req.body, fields);
      if (auto* refusal = std::get_if<BodyRefusal>(&record)) {
        res.status = refusal->status;
        res.set_content(refusal->reason, "text/plain; charset=utf-8");
        return;
      }
      answer_json(res, handler(std::get<std::vector<json>>(record)));
    });
  }

  // Access rules, the cross-origin preflight and the answers for paths and methods that no route
  // takes; everything else goes on to the routes.
  HandlerResponse screen(const httplib::Request& req, httplib::Response& res) const {
    const auto hosts = header_values(req, "Host");
    if (!peer_is_this_user(req) || hosts.size() != 1 || !host_names_this_server(hosts.front(), port_) ||
        classify_origin(header_values(req, "Origin"), settings_.page_origin) == OriginKind::Foreign) {
      res.status = 403;
      return HandlerResponse::Handled;
    }
    if (req.method == "OPTIONS") {
      res.status = 200;
      return HandlerResponse::Handled;
    }
    const auto route = kRouteMethods.find(req.path);
    if (route == kRouteMethods.end()) {
      res.status = 404;
      return HandlerResponse::Handled;
    }
    const bool takes = req.method == route->second || (route->second == "GET" && req.method == "HEAD");
    if (!takes) {
      res.status = 405;
      res.set_header("Allow", route->second == "GET" ? "GET,HEAD" : "POST");
      return HandlerResponse::Handled;
    }
    return HandlerResponse::Unhandled;
  }

  ServerState state_;
  ServerSettings settings_;
  std::uint16_t port_ = 0;
};

asio::awaitable<void> run_http_server_task(runtime::Runtime& runtime, std::shared_ptr<LoopbackHttpServer> server) {
  utils::print_out("[HTTP] Serving with listen_after_bind");
  // The library serves with blocking sockets on its own threads; the loop that accepts
  // connections waits on the blocking pool, never on a worker.
  auto serve = [&server] { return server->listen_after_bind(); };
  const bool clean = co_await runtime.run_blocking(serve);
  if (!clean) utils::print_err("[HTTP] Server error: listen_after_bind failed");
  utils::print_out("[HTTP] listen_after_bind returned");
}

}  // namespace

asio::awaitable<StartOutcome> start_server(runtime::Runtime& runtime, const ServerState& state,
                                           const ServerSettings& settings) {
  utils::print_out("[HTTP] start_server called");
  auto server = std::make_shared<LoopbackHttpServer>(state, settings);
  utils::print_out("[HTTP] State created");
  server->configure_cross_origin();
  utils::print_out("[HTTP] CORS configured");
  server->configure_routes();
  utils::print_out("[HTTP] Router configured");

  std::optional<std::uint16_t> bound;
  for (const std::uint16_t port : settings.ports) {
    if (server->bind_loopback(port)) {
      utils::print_out("[HTTP] Server starting on port " + std::to_string(port));
      bound = port;
      break;
    }
    utils::print_out("[HTTP] Port " + std::to_string(port) + " is in use, trying next...");
  }
  if (!bound) co_return StartOutcome{std::nullopt, kAllPortsOccupied, nullptr};

  runtime.spawn([&runtime, server]() { return run_http_server_task(runtime, server); });
  co_await runtime::sleep_for(settings.settle);
  co_return StartOutcome{bound, {}, server};
}

}  // namespace qk::http
