#pragma once
#include "runtime/async_rw_lock.h"
#include "services/account/deduction_queue.h"
#include "services/account/http_client.h"

#include <asio/awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qk::services::account {

// The "Authorization" value of the signed-in user ("Bearer " + token), behind its own async
// read-write lock. A writer also takes `now_mutex` while it assigns, so that a deduction can
// copy the value synchronously at the moment it is made (authorization_now).
struct AuthorizationSlot {
  runtime::AsyncRwLock lock;
  mutable std::mutex now_mutex;
  std::optional<std::string> value;  // written under lock (write) and now_mutex
};

// The client of the account web service. Its members are shared handles, so a user copies the
// client while it holds the process-wide holder and sends outside it: no lock is held across a
// network call.
struct ApiClient {
  std::string base_url;                      // "https://host", no trailing "/"
  std::shared_ptr<const HttpClient> client;  // shared by every account request (one pool)
  std::shared_ptr<AuthorizationSlot> auth_header = std::make_shared<AuthorizationSlot>();
  // Deductions take their place here when they are made, and go one at a time in that order.
  std::shared_ptr<DeductionQueue> deduction_queue = std::make_shared<DeductionQueue>();
};

// The account service's base address: QK_ACCOUNT_SERVICE_URL when set (tests, trying the
// program against a stand-in), else "https://" + the build's account host.
std::string account_base_url();

// Builds the client: base address, one HTTP client with the default settings, an empty
// authorization slot. Throws HttpClientBuildError.
ApiClient build_api_client();

// The text the process ends with when build_api_client fails.
std::string client_build_failure_text(const std::string& cause);

// Trims the token and stores "Bearer " + token as the authorization value. An empty token (a
// warning line) or one that cannot go into a header (an error line with its length, never its
// text) leaves the stored value as it was.
asio::awaitable<void> set_auth_token(ApiClient& client, std::string token);

// As set_auth_token, but a token that cannot be used empties the value instead of keeping the
// previous one: after a sign-in or a refresh no request goes out with an earlier user's token.
asio::awaitable<void> follow_sign_in_token(ApiClient& client, std::string token);

// Empties the authorization value (sign-out), so later requests carry none.
asio::awaitable<void> clear_auth_token(ApiClient& client);

// A copy of the stored authorization value, taken under the slot's read lock.
asio::awaitable<std::optional<std::string>> current_authorization(const ApiClient& client);

// The same copy, taken without waiting: for a deduction, which carries the value of the moment
// it was made, whatever a later sign-out or sign-in stores.
std::optional<std::string> authorization_now(const ApiClient& client);

// A request to base_url + path with the stored authorization value when there is one.
asio::awaitable<HttpRequest> authorized_request(const ApiClient& client, std::string method, const std::string& path);

}  // namespace qk::services::account
