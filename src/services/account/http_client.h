#pragma once
#include "runtime/runtime.h"

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace qk::services::account {

// A request that got no reply: refused before sending (not https, a header that cannot be
// sent), no connection, TLS failure, time-out, a reply cut short, or a reply body longer than
// kMaxReplyBytes (too_large). what() never carries a header value.
class HttpError : public std::runtime_error {
 public:
  enum class Kind { refused, connect, tls, timeout, transfer, too_large };
  HttpError(Kind kind, const std::string& text, std::optional<long> status = std::nullopt)
      : std::runtime_error(text), kind_(kind), status_(status) {}
  Kind kind() const { return kind_; }
  // The reply's HTTP status when it had arrived and only its body could not be read.
  std::optional<long> status() const { return status_; }

 private:
  Kind kind_;
  std::optional<long> status_;
};

// The longest reply body a client reads, counted in the bytes actually received.
inline constexpr std::size_t kMaxReplyBytes = std::size_t{16} << 20;

// The HTTP client could not be made (libcurl refused its settings).
class HttpClientBuildError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  // False: only the status is wanted; the reply body is dropped as it arrives, and a body longer
  // than kMaxReplyBytes is not waited for (the reply still counts).
  bool read_body = true;
};

struct HttpReply {
  long status = 0;
  std::string body;
};

struct HttpClientSettings {
  std::chrono::milliseconds timeout{30000};  // the whole exchange, connection included
  std::chrono::seconds keepalive_idle{60};
  long max_idle_connections = 100;
  std::string user_agent;
  // A CA certificate file trusted in addition to the system's roots (tests, trying the program).
  std::optional<std::string> extra_ca_file;
};

// An HTTPS-only client over libcurl. Peer and host are always verified. Connections, TLS
// sessions and DNS answers are pooled and shared by every request of one client; send() may be
// called from many threads at once.
class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings);  // throws HttpClientBuildError
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends and waits for the whole reply. Blocking; throws HttpError. The request fails without
  // sending when its URL is not https (any letter case) or a header value holds a control
  // character other than tab.
  HttpReply send(const HttpRequest& request) const;

  // send() on the runtime's blocking pool.
  asio::awaitable<HttpReply> send_async(runtime::Runtime& runtime, HttpRequest request) const;

  const HttpClientSettings& settings() const { return settings_; }

 private:
  struct Pool;
  HttpClientSettings settings_;
  std::unique_ptr<Pool> pool_;
};

// The settings every client of the program starts from: the 30-second time-out, keep-alive and
// pool size, the program's User-Agent, and the extra CA file named by QK_EXTRA_CA_FILE when set.
HttpClientSettings default_http_settings();

// "200 OK", "500 Internal Server Error": the status and its standard reason phrase.
std::string status_line(long status);

// Whether a header value may be sent: tab, 32..126 and 128..255 only.
bool is_valid_header_value(std::string_view value);

}  // namespace qk::services::account
