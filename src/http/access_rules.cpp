/*
 * Judges requests from header values alone and keeps no state between calls. classify_origin
 * reduces the Origin headers to an OriginKind, from which cross_origin_headers picks the reply
 * headers; host_names_this_server checks the Host value independently of both.
 */
#include "http/access_rules.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qk::http {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Sizes are compared first because std::equal would otherwise read past the end of b. The
  // unsigned char parameters matter too: tolower is undefined for negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

}  // namespace

bool host_names_this_server(std::string_view host, std::uint16_t port) {
  const auto colon = host.rfind(':');
  // A name without a port is refused, so "localhost" alone fails for any port.
  if (colon == std::string_view::npos) return false;
  const std::string_view name = host.substr(0, colon);
  const std::string_view digits = host.substr(colon + 1);
  // Five digits suffice for 65535 and cannot overflow value.
  if (digits.empty() || digits.size() > 5) return false;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Checking end rejects trailing characters, as in "80a".
  if (error != std::errc() || end != digits.data() + digits.size() || value != port) return false;
  return name == "127.0.0.1" || equals_ignoring_case(name, "localhost");
}

OriginKind classify_origin(const std::vector<std::string>& origin_headers, std::string_view page_origin) {
  if (origin_headers.empty()) return OriginKind::None;
  if (origin_headers.size() == 1 && origin_headers.front() == page_origin) return OriginKind::Page;
  return OriginKind::Foreign;
}

std::vector<std::pair<std::string, std::string>> cross_origin_headers(OriginKind origin, bool preflight,
                                                                      std::string_view page_origin) {
  std::vector<std::pair<std::string, std::string>> headers;
  if (origin == OriginKind::Page) headers.emplace_back("Access-Control-Allow-Origin", std::string(page_origin));
  if (preflight && origin != OriginKind::Foreign) {
    headers.emplace_back("Access-Control-Allow-Methods", "GET,POST,OPTIONS");
    headers.emplace_back("Access-Control-Allow-Headers", "content-type");
  }
  headers.emplace_back("Vary", "origin, access-control-request-method, access-control-request-headers");
  return headers;
}

}  // namespace qk::http
