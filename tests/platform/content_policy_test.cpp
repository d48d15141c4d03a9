/*
 * Fixes the exact policy text built around the account host, and the check for which host names
 * are plain enough to go into it. The host becomes part of the text itself, so a stray space or
 * semicolon would change what the policy means.
 */
#include "platform/gtk/content_policy.h"

#include <gtest/gtest.h>

namespace qk::platform::gtk {
namespace {

TEST(ContentPolicy, DirectivesWithTheAccountHost) {
  // The host appears twice, since a source starting with *. covers subdomains but not the host
  // itself.
  EXPECT_EQ(content_security_policy("account.example.com"),
            "default-src 'self' 'unsafe-inline' 'unsafe-eval'; "
            "script-src 'self' 'unsafe-inline' 'unsafe-eval'; "
            "style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data: asset: blob:; "
            "connect-src 'self' https://account.example.com https://*.account.example.com");
}

TEST(ContentPolicy, InlineScriptsStayAllowed) {
  // A hash or nonce next to 'unsafe-inline' would make browsers ignore 'unsafe-inline'.
  const std::string policy = content_security_policy("h.example");
  EXPECT_EQ(policy.find("'sha"), std::string::npos);
  EXPECT_EQ(policy.find("'nonce-"), std::string::npos);
}

TEST(ContentPolicy, AccountHostMustBeAPlainHostName) {
  // The refused rows cover a scheme, path, port or wildcard, a label that starts or ends with a
  // hyphen, and empty labels from a leading, doubled or trailing dot.
  const std::pair<std::string_view, bool> cases[] = {
      {"account.example.com", true},
      {"localhost", true},
      {"a-b.c0", true},
      {"", false},
      {"example.com;", false},  // would end the directive
      {"example.com 'unsafe-eval'", false},
      {"https://example.com", false},
      {"example.com/path", false},
      {"example.com:443", false},
      {"-example.com", false},
      {"example-.com", false},
      {"example..com", false},
      {".example.com", false},
      {"example.com.", false},
      {"*.example.com", false},
  };
  for (const auto& [host, ok] : cases) EXPECT_EQ(is_plain_host_name(host), ok) << host;
}

}  // namespace
}  // namespace qk::platform::gtk
