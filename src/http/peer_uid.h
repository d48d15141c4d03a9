#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace qk::http {

// One end of an IPv4 TCP connection.
struct TcpEnd {
  std::string address;  // dotted IPv4 text
  std::uint16_t port = 0;
};

// The uid that owns the socket at `socket_end` of the IPv4 TCP connection between `socket_end`
// and `other_end`, as the kernel's socket table (sock_diag) tells it; nothing when the kernel
// knows no such socket in this network namespace or cannot be asked.
std::optional<uid_t> tcp_socket_owner(const TcpEnd& socket_end, const TcpEnd& other_end);

}  // namespace qk::http
