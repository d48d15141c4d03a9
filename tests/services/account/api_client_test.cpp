/*
 * Checks how a token becomes the Authorization value of requests, and how the service's base
 * address is chosen. The first test is one sequence on a single client, where each step relies on
 * the value the step before left behind. The log lines on stdout are compared in full, so their
 * wording is part of what is tested.
 */
#include "services/account/api_client.h"

#include "support/run_on.h"

#include <gtest/gtest.h>

namespace qk::services::account {
namespace {

TEST(ApiClient, TheAuthorizationValueFollowsTheTokenItIsGiven) {
  runtime::Runtime rt({.workers = 2});
  ApiClient client;
  client.base_url = "https://account.example";
  auto stored = [&] { return test::run_on(rt, current_authorization(client)); };
  auto set = [&](std::string token) {
    testing::internal::CaptureStdout();
    test::run_on(rt, set_auth_token(client, std::move(token)));
    return testing::internal::GetCapturedStdout();
  };

  EXPECT_FALSE(stored());
  auto request = test::run_on(rt, authorized_request(client, "POST", "/api/x"));
  EXPECT_EQ(request.url, "https://account.example/api/x");
  EXPECT_TRUE(request.headers.empty());

  // The blanks around the token go, among them the ideographic space U+3000, which leaves tok-1
  // with its 5 characters.
  EXPECT_EQ(set(" \t tok-1\u3000 "), "[DEBUG] Auth token set successfully, length: 5\n");
  EXPECT_EQ(stored(), "Bearer tok-1");
  EXPECT_EQ(set("   "), "[WARN] Attempted to set empty auth token\n");
  EXPECT_EQ(stored(), "Bearer tok-1");
  // The newline counts in the length: 6 + 1 + 4 = 11. The message gives only that length, not the
  // token, and the earlier value stays in force.
  EXPECT_EQ(set("secret\nline"),
            "[ERROR] Failed to create authorization header: failed to parse header value. Token length: 11\n");
  EXPECT_EQ(stored(), "Bearer tok-1");
  request = test::run_on(rt, authorized_request(client, "POST", "/api/x"));
  ASSERT_EQ(request.headers.size(), 1u);
  EXPECT_EQ(request.headers[0], std::make_pair(std::string("Authorization"), std::string("Bearer tok-1")));

  test::run_on(rt, clear_auth_token(client));
  EXPECT_FALSE(stored());
}

TEST(ApiClient, TheServiceAddressComesFromTheEnvironmentWhenSet) {
  ::setenv("QK_ACCOUNT_SERVICE_URL", "https://127.0.0.1:9443/", 1);
  // The slash at the end is dropped, so that paths starting with one can be appended.
  EXPECT_EQ(account_base_url(), "https://127.0.0.1:9443");
  ::unsetenv("QK_ACCOUNT_SERVICE_URL");
  EXPECT_EQ(account_base_url().rfind("https://", 0), 0u);
}

}  // namespace
}  // namespace qk::services::account
