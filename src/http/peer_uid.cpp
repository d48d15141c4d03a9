/*
 * Asks the Linux kernel over a netlink socket which user owns one end of an IPv4 TCP connection.
 * One request names both ends, one datagram is read back, and its uid counts only if it describes
 * the same pair of ends. Every failure on the way gives nothing, which the transport's accept loop
 * treats like a foreign user and closes the connection.
 */
#include "http/peer_uid.h"

#include "utils/unique_fd.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cstring>

namespace qk::http {
namespace {

// The address stays in network byte order, as the request and the reply carry it; `address` is
// untouched when the text is not dotted IPv4.
bool to_address(const std::string& text, std::uint32_t& address) {
  in_addr parsed{};
  if (::inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  address = parsed.s_addr;
  return true;
}

}  // namespace

// The order of the ends matters: a loopback connection has a socket at each, and swapping them
// asks about the other one. The transport passes the peer first to learn the client's owner. The
// call blocks its thread while it waits for the reply.
std::optional<uid_t> tcp_socket_owner(const TcpEnd& socket_end, const TcpEnd& other_end) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  // All bits set, so the request leaves out no TCP state.
  message.request.idiag_states = ~0u;
  // An exact lookup: the kernel finds the socket whose own end is idiag_src.
  message.request.id.idiag_sport = htons(socket_end.port);
  message.request.id.idiag_dport = htons(other_end.port);
  if (!to_address(socket_end.address, message.request.id.idiag_src[0]) ||
      !to_address(other_end.address, message.request.id.idiag_dst[0]))
    return std::nullopt;
  // No cookie from an earlier answer is at hand, so the kernel is told to match on addresses and
  // ports alone.
  message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

  utils::UniqueFd socket(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!socket) return std::nullopt;
  // Bounds the wait for the reply to one second; a time-out makes recv fail and the answer
  // nothing.
  const timeval limit{.tv_sec = 1, .tv_usec = 0};
  ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  // The port id stays zero, which addresses the kernel itself.
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(socket.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) !=
      static_cast<ssize_t>(sizeof message))
    return std::nullopt;

  // Aligned because the bytes are read in place as netlink headers.
  alignas(nlmsghdr) char reply[8192];
  const ssize_t length = ::recv(socket.get(), reply, sizeof reply, 0);
  if (length <= 0) return std::nullopt;
  int remaining = static_cast<int>(length);
  for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, remaining);
       header = NLMSG_NEXT(header, remaining)) {
    if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY) return std::nullopt;  // an error or the end
    // The message must be long enough for the whole structure before its fields are read.
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) return std::nullopt;
    const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
    // Make sure the kernel answered about the connection asked for.
    if (found->id.idiag_sport != message.request.id.idiag_sport ||
        found->id.idiag_dport != message.request.id.idiag_dport ||
        found->id.idiag_src[0] != message.request.id.idiag_src[0] ||
        found->id.idiag_dst[0] != message.request.id.idiag_dst[0])
      return std::nullopt;
    // The first message decides; the uid is in host byte order, unlike the ports and addresses
    // compared above.
    return static_cast<uid_t>(found->idiag_uid);
  }
  return std::nullopt;
}

}  // namespace qk::http
