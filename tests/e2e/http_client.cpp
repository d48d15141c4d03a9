/*
 * Sends one blocking HTTP request per connection to a server on the loopback interface. The
 * request asks the server to close afterwards, so the reply is read to the end of the stream and
 * only then split into status, head and body. Failures to connect, send or receive are thrown.
 */
#include "http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace qk::e2e {
namespace {

// Closes the descriptor on every way out of a request, exceptions included; copying is deleted so
// that it is closed only once.
class Socket {
 public:
  Socket() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) throw std::runtime_error("socket failed");
  }
  ~Socket() { ::close(fd_); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

sockaddr_in loopback(int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool connect_to(const Socket& socket, int port) {
  const sockaddr_in address = loopback(port);
  return ::connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// For "5\r\nhello\r\n0\r\n\r\n" the first size line ends at 1, five bytes are taken from 3, and
// pos moves to 10, where size 0 ends the loop.
std::string decode_chunked(const std::string& body) {
  std::string out;
  std::size_t pos = 0;
  while (pos < body.size()) {
    const std::size_t line_end = body.find("\r\n", pos);
    if (line_end == std::string::npos) break;
    // Parsing stops at the first character that is not a hex digit, so a chunk extension after the
    // size is ignored.
    const std::size_t size = std::stoul(body.substr(pos, line_end - pos), nullptr, 16);
    if (size == 0) break;
    out.append(body, line_end + 2, size);
    pos = line_end + 2 + size + 2;
  }
  return out;
}

}  // namespace

HttpResponse http_request(int port, const std::string& method, const std::string& path, const std::string& body) {
  Socket socket;
  if (!connect_to(socket, port)) throw std::runtime_error("cannot connect to port " + std::to_string(port));
  std::string request = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                        "\r\nConnection: close\r\nAccept: application/json\r\n";
  if (method != "GET") {
    request += "Content-Type: application/json; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n";
  }
  request += "\r\n" + body;
  for (std::size_t sent = 0; sent < request.size();) {
    // One call may take only part of the request, hence the loop. MSG_NOSIGNAL makes a closed
    // connection an error here instead of a SIGPIPE that would end the process.
    const ssize_t n = ::send(socket.fd(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) throw std::runtime_error("send failed");
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::recv(socket.fd(), buffer, sizeof buffer, 0);
    if (n < 0) throw std::runtime_error("recv failed");
    if (n == 0) break;
    raw.append(buffer, static_cast<std::size_t>(n));
  }
  const std::size_t head_end = raw.find("\r\n\r\n");
  if (raw.rfind("HTTP/1.", 0) != 0 || head_end == std::string::npos) throw std::runtime_error("malformed HTTP reply");
  HttpResponse response;
  // "HTTP/1.1 " is nine characters long, so the three status digits start at index 9.
  response.status = std::stoi(raw.substr(9, 3));
  std::string head = raw.substr(0, head_end);
  // Header names may come in any case; the body is cut from raw and keeps its own.
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  response.body = raw.substr(head_end + 4);
  if (head.find("transfer-encoding: chunked") != std::string::npos) response.body = decode_chunked(response.body);
  return response;
}

// Only connects and sends nothing; a refused connection answers false, while failing to create the
// socket still throws.
bool port_accepts(int port) {
  Socket socket;
  return connect_to(socket, port);
}

}  // namespace qk::e2e
