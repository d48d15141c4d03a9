// The loopback server's transport on Boost.Beast: a Boost.Asio event loop of its own, run by a
// few threads, accepts, reads and writes, each connection on a strand of its own; the routes that
// read a body run on a pool, unless they can answer without waiting, so that a catalogue lookup
// waiting for its mutex never holds up the event loop.
#include "http/loopback_transport.h"

#include "http/peer_uid.h"
#include "http/request_reader.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <unistd.h>

#include <array>
#include <atomic>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace qk::http {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

constexpr int kListenBacklog = 128;
constexpr int kEventThreads = 4;
constexpr std::size_t kHandlerThreads = 8;
// What is read at a time; also the most a connection buffers besides its body.
constexpr std::size_t kReadBuffer = 16 * 1024;
// After the reply that ends a connection, what the client still sends is read and dropped for
// this long and up to this much, so that closing does not reset the connection before the client
// has read the reply. None of it is ever parsed.
constexpr auto kDrainTime = std::chrono::seconds(1);
constexpr std::size_t kDrainBytes = 256 * 1024;

constexpr auto kAwait = net::as_tuple(net::use_awaitable);

using Request = bhttp::request<bhttp::string_body>;

// The connection comes from a socket of the user who runs this program.
bool peer_is_this_user(const tcp::socket& socket) {
  error_code failed;
  const auto peer = socket.remote_endpoint(failed);
  if (failed) return false;
  const auto local = socket.local_endpoint(failed);
  if (failed || !peer.address().is_v4()) return false;
  const auto owner = tcp_socket_owner({peer.address().to_string(), peer.port()},
                                      {local.address().to_string(), local.port()});
  return owner && *owner == ::geteuid();
}

RequestHead head_of(const Request& request) {
  RequestHead head;
  head.method = std::string(request.method_string());
  const std::string_view target(request.target().data(), request.target().size());
  head.path = std::string(target.substr(0, target.find('?')));
  bool typed = false;
  for (const auto& field : request) {
    const std::string value(field.value());
    if (field.name() == bhttp::field::host) {
      head.hosts.push_back(value);
    } else if (field.name() == bhttp::field::origin) {
      head.origins.push_back(value);
    } else if (field.name() == bhttp::field::content_type && !typed) {
      head.content_type = value;
      typed = true;
    }
  }
  return head;
}

// Framing that another parser on the way could read differently, so that what follows would be
// a request to one and body to the other (RFC 9112 section 6.3). The parser has already refused a
// length that contradicts another.
std::optional<Reply> framing_refusal(const RequestParser& parser) {
  const Request& request = parser.get();
  const auto lengths = request.count(bhttp::field::content_length);
  const auto codings = request.count(bhttp::field::transfer_encoding);
  const bool length_list =
      lengths == 1 && request[bhttp::field::content_length].find(',') != beast::string_view::npos;
  if (lengths > 1 || length_list || (codings > 0 && (lengths > 0 || !parser.chunked()))) return Reply(400);
  return std::nullopt;
}

// The answer to a request the parser refused.
Reply refusal(const error_code& failed) {
  if (failed == bhttp::error::body_limit) return body_too_large();
  return Reply(failed == bhttp::error::header_limit ? 431 : 400);
}

// Whether `failed` is the parser's refusal of what the client sent, which gets a reply; the
// client leaving, a reset or a time-out end the connection without one.
bool is_malformed_request(const error_code& failed) {
  return failed.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
         failed != bhttp::error::end_of_stream && failed != bhttp::error::partial_message;
}

class BeastTransport final : public LoopbackTransport {
 public:
  explicit BeastTransport(ConnectionLimits limits) : limits_(limits) {}

  bool bind_loopback(std::uint16_t port) {
    error_code failed;
    const tcp::endpoint endpoint(net::ip::address_v4::loopback(), port);
    acceptor_.open(endpoint.protocol(), failed);
    if (!failed) acceptor_.set_option(tcp::acceptor::reuse_address(true), failed);
    if (!failed) acceptor_.bind(endpoint, failed);
    if (!failed) acceptor_.listen(kListenBacklog, failed);
    if (failed) acceptor_.close(failed);
    port_ = port;
    return acceptor_.is_open();
  }

  std::string serve(const Router& router) override {
    router_ = &router;
    net::co_spawn(events_, accept_loop(), net::detached);
    std::string error;
    std::mutex error_mutex;
    const auto run = [this, &error, &error_mutex] {
      try {
        events_.run();
      } catch (const std::exception& failure) {
        events_.stop();
        std::lock_guard lock(error_mutex);
        error = failure.what();
      }
    };
    std::vector<std::thread> helpers;
    for (int i = 1; i < kEventThreads; ++i) helpers.emplace_back(run);
    run();
    for (auto& helper : helpers) helper.join();
    served_.set_value();
    return error;
  }

  void stop() override {
    events_.stop();
    served_.get_future().wait();
    error_code ignored;
    acceptor_.close(ignored);
    handlers_.join();
  }

 private:
  // Counts a connection as open for as long as it lives.
  class OpenConnection {
   public:
    explicit OpenConnection(std::atomic<std::size_t>& open) : open_(open) { ++open_; }
    ~OpenConnection() { --open_; }
    OpenConnection(const OpenConnection&) = delete;
    OpenConnection& operator=(const OpenConnection&) = delete;

   private:
    std::atomic<std::size_t>& open_;
  };

  net::awaitable<void> accept_loop() {
    while (acceptor_.is_open()) {
      tcp::socket socket(net::make_strand(events_));
      auto [failed] = co_await acceptor_.async_accept(socket, kAwait);
      if (failed == net::error::operation_aborted) break;
      if (failed) {
        // Out of descriptors, most likely: let connections end before accepting again.
        net::steady_timer pause(events_, std::chrono::milliseconds(50));
        co_await pause.async_wait(kAwait);
        continue;
      }
      // Before any byte is read: another user's socket, or one over the cap, is closed at once.
      if (!peer_is_this_user(socket) || open_ >= limits_.open_connections) {
        socket.close(failed);
        continue;
      }
      // Counted here, so that the next accept already sees it.
      auto counted = std::make_unique<OpenConnection>(open_);
      auto strand = socket.get_executor();
      net::co_spawn(strand, serve_connection(std::move(socket), std::move(counted)), net::detached);
    }
  }

  // `counted` is held until the connection ends.
  net::awaitable<void> serve_connection(tcp::socket socket,
                                        [[maybe_unused]] std::unique_ptr<OpenConnection> counted) {
    error_code failed;
    socket.set_option(tcp::no_delay(true), failed);
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer(kReadBuffer);
    for (bool keep_alive = true; keep_alive;) {
      RequestReader reader(stream, buffer, limits_);
      const RequestParser& parser = reader.parser();
      stream.expires_after(limits_.read_time);
      failed = co_await reader.read_header();
      if (failed && !is_malformed_request(failed)) co_return;

      RequestHead head = head_of(parser.get());
      std::optional<Reply> reply;
      if (failed) reply = refusal(failed);
      if (!reply) reply = framing_refusal(parser);
      if (!reply) reply = router_->screen(head, port_);
      if (!reply) {
        failed = co_await read_body(stream, reader);
        if (failed && !is_malformed_request(failed)) co_return;
        if (failed) reply = refusal(failed);
      }
      if (!reply) reply = co_await answer(head, parser.get().body());
      router_->add_cross_origin_headers(head, *reply);
      keep_alive = !reply->ends_connection && parser.get().keep_alive();
      if (!co_await send(stream, std::move(*reply), parser.get().version(), head.method == "HEAD", keep_alive))
        co_return;
    }
    co_await close_gracefully(stream);
  }

  net::awaitable<error_code> read_body(beast::tcp_stream& stream, RequestReader& reader) {
    // A client that waits for leave to send its body (curl does for large ones) gets it here, once
    // the request has passed the access rules.
    const auto& request = reader.parser().get();
    if (beast::iequals(request[bhttp::field::expect], "100-continue")) {
      bhttp::response<bhttp::empty_body> go_on(bhttp::status::continue_, request.version());
      stream.expires_after(limits_.read_time);
      auto [failed, written] = co_await bhttp::async_write(stream, go_on, kAwait);
      if (failed) co_return failed;
    }
    stream.expires_after(limits_.read_time);
    co_return co_await reader.read_body();
  }

  // The route's answer. A route that reads a body runs on the handler pool, since it may wait for
  // the catalogue's mutex or list a folder, unless the router can answer it here without waiting
  // (a lookup while the catalogue is free), which spares two thread hand-offs.
  net::awaitable<Reply> answer(const RequestHead& head, const std::string& body) {
    if (head.method == "GET" || head.method == "HEAD") co_return answer_now(head, body);
    if (auto reply = answer_here(head, body)) co_return std::move(*reply);
    co_return co_await net::co_spawn(
        handlers_, [this, &head, &body]() -> net::awaitable<Reply> { co_return answer_now(head, body); },
        net::use_awaitable);
  }

  Reply answer_now(const RequestHead& head, const std::string& body) const {
    return or_500([&] { return router_->answer(head, body); });
  }

  std::optional<Reply> answer_here(const RequestHead& head, const std::string& body) const {
    return or_500([&] { return router_->answer_without_waiting(head, body); });
  }

  // The route's answer, or 500 when it threw.
  template <typename Answer>
  static auto or_500(Answer&& answer) -> decltype(answer()) {
    try {
      return answer();
    } catch (const std::exception&) {
      return Reply(500);
    }
  }

  // Writes the reply; answers whether the connection can go on.
  net::awaitable<bool> send(beast::tcp_stream& stream, Reply reply, unsigned version, bool head_only,
                            bool keep_alive) {
    bhttp::response<bhttp::string_body> response(static_cast<bhttp::status>(reply.status), version);
    for (const auto& [name, value] : reply.headers) response.insert(name, value);
    if (!reply.content_type.empty()) response.set(bhttp::field::content_type, reply.content_type);
    response.body() = std::move(reply.body);
    response.prepare_payload();
    if (head_only) response.body().clear();  // Content-Length still tells the GET's length
    if (keep_alive)
      response.keep_alive(true);
    else
      response.set(bhttp::field::connection, "close");
    stream.expires_after(limits_.read_time);
    auto [failed, written] = co_await bhttp::async_write(stream, response, kAwait);
    co_return !failed;
  }

  net::awaitable<void> close_gracefully(beast::tcp_stream& stream) {
    error_code failed;
    stream.socket().shutdown(tcp::socket::shutdown_send, failed);
    stream.expires_after(kDrainTime);
    std::array<char, 4096> dropped;
    for (std::size_t drained = 0; !failed && drained < kDrainBytes;) {
      std::size_t read = 0;
      std::tie(failed, read) = co_await stream.async_read_some(net::buffer(dropped), kAwait);
      drained += read;
    }
    stream.close();
  }

  const ConnectionLimits limits_;
  const Router* router_ = nullptr;
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> open_ = 0;
  std::promise<void> served_;
  net::thread_pool handlers_{kHandlerThreads};
  // Last, so that connections still open at its destruction end while the rest is alive.
  net::io_context events_{kEventThreads};
  tcp::acceptor acceptor_{events_};
};

}  // namespace

std::unique_ptr<LoopbackTransport> LoopbackTransport::bind(std::uint16_t port, ConnectionLimits limits) {
  auto transport = std::make_unique<BeastTransport>(limits);
  if (!transport->bind_loopback(port)) return nullptr;
  return transport;
}

}  // namespace qk::http
