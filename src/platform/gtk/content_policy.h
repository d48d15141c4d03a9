#pragma once
#include <string>
#include <string_view>

namespace qk::platform::gtk {

// True when `host` is a plain DNS host name (labels of letters, digits and inner hyphens).
bool is_plain_host_name(std::string_view host);

// The content-security policy sent with every stored page file. `account_host` is the host of
// the account service, reachable over HTTPS together with its subdomains.
std::string content_security_policy(std::string_view account_host);

}  // namespace qk::platform::gtk
