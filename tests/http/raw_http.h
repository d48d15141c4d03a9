#pragma once
#include "support/free_port.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qk::test {

// One HTTP reply as the server sent it.
struct RawReply {
  int status = 0;
  std::multimap<std::string, std::string> headers;  // names in lower case
  std::string body;

  std::optional<std::string> header(const std::string& name) const {
    const auto found = headers.find(name);
    if (found == headers.end()) return std::nullopt;
    return found->second;
  }
};

// Connects to 127.0.0.1:port; -1 when nobody listens.
inline int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline RawReply parse_reply(const std::string& text) {
  RawReply reply;
  const auto head_end = text.find("\r\n\r\n");
  if (text.size() < 12 || head_end == std::string::npos) throw std::runtime_error("no HTTP reply: " + text);
  reply.status = std::stoi(text.substr(9, 3));
  std::size_t at = text.find("\r\n") + 2;
  while (at < head_end) {
    const auto end = text.find("\r\n", at);
    const std::string line = text.substr(at, end - at);
    const auto colon = line.find(':');
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    reply.headers.emplace(name, value);
    at = end + 2;
  }
  reply.body = text.substr(head_end + 4);
  return reply;
}

// Sends `request` exactly as given (it should ask for "Connection: close") and reads the reply
// until the server closes the connection.
inline RawReply exchange_raw(std::uint16_t port, const std::string& request) {
  const int fd = connect_loopback(port);
  if (fd < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
  ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, n);
  ::close(fd);
  return parse_reply(text);
}

// A request with the usual Host header for the port, extra header lines and a body.
inline std::string http_request(const std::string& method, const std::string& path, std::uint16_t port,
                                const std::string& extra_headers = "", const std::string& body = "") {
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\n" + extra_headers;
  if (!body.empty() || method == "POST") request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return request + "\r\n" + body;
}

// What a connection gave back before the server closed it or a deadline passed.
struct Received {
  std::string text;
  bool closed = false;  // the server ended the connection (end of stream or reset)
};

// Reads from `fd` until the server closes the connection or `limit` has passed.
inline Received receive_until_closed(int fd, std::chrono::milliseconds limit) {
  Received received;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(std::max<long>(left.count(), 0))) <= 0) {
      if (left.count() <= 0) return received;
      continue;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
      received.closed = true;
      return received;
    }
    received.text.append(buffer, static_cast<std::size_t>(n));
  }
}

// The replies in `text`, one after the other; a reply's body is as long as its Content-Length.
inline std::vector<RawReply> split_replies(std::string text) {
  std::vector<RawReply> replies;
  while (!text.empty()) {
    const auto head_end = text.find("\r\n\r\n");
    if (head_end == std::string::npos) throw std::runtime_error("incomplete reply: " + text);
    RawReply reply = parse_reply(text.substr(0, head_end + 4));
    const auto length = reply.header("content-length");
    const std::size_t body = length ? std::stoul(*length) : text.size() - head_end - 4;
    reply.body = text.substr(head_end + 4, body);
    text.erase(0, head_end + 4 + body);
    replies.push_back(std::move(reply));
  }
  return replies;
}

// A connected socket that closes itself.
class Connection {
 public:
  explicit Connection(std::uint16_t port) : fd_(connect_loopback(port)) {
    if (fd_ < 0) throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  int fd() const { return fd_; }
  bool send_all(const std::string& bytes) const {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }

 private:
  int fd_;
};

}  // namespace qk::test
