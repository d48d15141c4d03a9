#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qk::http {

// Who may read the loopback server's answers. Its routes hand out catalogue rows and folder
// listings, so a web page the user happens to visit must not reach them:
// - the Host header names 127.0.0.1 or localhost with the server's own port (a page that
//   rebinds its own host name to 127.0.0.1 sends its own name);
// - a request that carries an Origin header is served only for the stored page's own origin;
//   local tools send none;
// - the connection comes from a socket of the user who runs the program.

// Whether the Host header value names this server: 127.0.0.1 or localhost (any letter case) and
// `port`.
bool host_names_this_server(std::string_view host, std::uint16_t port);

// What the Origin headers of a request say.
enum class OriginKind {
  None,     // no Origin header: a local tool
  Page,     // the stored page's own origin
  Foreign,  // any other origin, "null" included, or several Origin headers
};

OriginKind classify_origin(const std::vector<std::string>& origin_headers, std::string_view page_origin);

// The cross-origin headers of a reply: Vary on every reply; Access-Control-Allow-Origin only
// for the page's own origin; the allow headers of a preflight for the page or a local tool.
std::vector<std::pair<std::string, std::string>> cross_origin_headers(OriginKind origin, bool preflight,
                                                                      std::string_view page_origin);

}  // namespace qk::http
