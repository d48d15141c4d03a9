/*
 * Checks a host name in one pass over its characters, and builds the page's policy text around
 * such a name.
 */
#include "platform/gtk/content_policy.h"

namespace qk::platform::gtk {

bool is_plain_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253) return false;
  // Length of the current label: "a..b" fails at its second dot with length 0, and "a-.b" fails
  // because a hyphen comes before the dot.
  std::size_t label = 0;
  char previous = '.';
  for (char c : host) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (c == '.') {
      if (label == 0 || previous == '-') return false;
      label = 0;
    } else if (alnum || (c == '-' && label > 0)) {
      if (++label > 63) return false;
    } else {
      return false;
    }
    previous = c;
  }
  return label > 0 && previous != '-';
}

// Inserts the host verbatim, so it must already be a plain host name.
std::string content_security_policy(std::string_view account_host) {
  const std::string host(account_host);
  return "default-src 'self' 'unsafe-inline' 'unsafe-eval'; "
         "script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
         "style-src 'self' 'unsafe-inline'; "
         "img-src 'self' data: asset: blob:; "
         "connect-src 'self' https://" +
         host + " https://*." + host;
}

}  // namespace qk::platform::gtk
