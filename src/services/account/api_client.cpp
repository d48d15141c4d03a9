/*
 * Sets up the client for the account service and manages the bearer header its requests carry. A
 * token is first turned into a checked header value, then stored in a slot guarded by two locks,
 * one awaited and one a plain mutex. Coroutines read the slot under the awaited lock;
 * authorization_now() takes only the mutex, so it also works outside a coroutine.
 */
#include "services/account/api_client.h"

#include "services/account/account_settings.h"
#include "utils/unicode_text.h"

#include <cstdlib>
#include <iostream>

namespace qk::services::account {

std::string account_base_url() {
  // A variable that is set but empty counts as unset and gives the default host.
  if (const char* url = std::getenv("QK_ACCOUNT_SERVICE_URL"); url != nullptr && *url != '\0') {
    // Request paths are appended to the base unchanged, so trailing slashes are cut: "host//"
    // becomes "host".
    std::string base(url);
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
  return std::string("https://") + kAccountHost;
}

ApiClient build_api_client() {
  ApiClient api;
  api.base_url = account_base_url();
  api.client = std::make_shared<const HttpClient>(default_http_settings());
  return api;
}

std::string client_build_failure_text(const std::string& cause) { return "Failed to create libcurl client: " + cause; }

namespace {

// The "Authorization" value for a token, or nothing (with its line) when the token is blank or
// holds a byte a header cannot carry. The lines give the token's length, never its text.
std::optional<std::string> authorization_value_for(const std::string& token) {
  const std::string trimmed(utils::trim_unicode_space(token));
  if (trimmed.empty()) {
    std::cout << "[WARN] Attempted to set empty auth token" << std::endl;
    return std::nullopt;
  }
  std::string value = "Bearer " + trimmed;
  if (!is_valid_header_value(value)) {
    std::cout << "[ERROR] Failed to create authorization header: failed to parse header value. Token length: "
              << trimmed.size() << std::endl;
    return std::nullopt;
  }
  return value;
}

asio::awaitable<void> store_authorization(ApiClient& client, std::optional<std::string> value) {
  auto slot = client.auth_header;
  auto guard = co_await slot->lock.write();
  // Writers hold both locks because each reader takes just one of them. The mutex comes second,
  // after the last suspension point, so it is never held while the coroutine is suspended.
  std::lock_guard now(slot->now_mutex);
  slot->value = std::move(value);
}

}  // namespace

asio::awaitable<void> set_auth_token(ApiClient& client, std::string token) {
  auto value = authorization_value_for(token);
  // A rejected token leaves the stored value untouched.
  if (!value) co_return;
  // Takes off the 7 characters of "Bearer ", so a value of 27 logs 20. It is read here because the
  // value is moved away next.
  const std::size_t length = value->size() - 7;
  co_await store_authorization(client, std::move(value));
  std::cout << "[DEBUG] Auth token set successfully, length: " << length << std::endl;
}

asio::awaitable<void> follow_sign_in_token(ApiClient& client, std::string token) {
  auto value = authorization_value_for(token);
  if (!value) {
    // Unlike in set_auth_token(), a rejected token clears the slot, so later requests do not carry
    // the previous token.
    co_await store_authorization(client, std::nullopt);
    co_return;
  }
  const std::size_t length = value->size() - 7;
  co_await store_authorization(client, std::move(value));
  std::cout << "[DEBUG] Auth token set successfully, length: " << length << std::endl;
}

asio::awaitable<void> clear_auth_token(ApiClient& client) { co_await store_authorization(client, std::nullopt); }

asio::awaitable<std::optional<std::string>> current_authorization(const ApiClient& client) {
  auto slot = client.auth_header;
  auto guard = co_await slot->lock.read();
  co_return slot->value;
}

std::optional<std::string> authorization_now(const ApiClient& client) {
  std::lock_guard now(client.auth_header->now_mutex);
  return client.auth_header->value;
}

asio::awaitable<HttpRequest> authorized_request(const ApiClient& client, std::string method, const std::string& path) {
  HttpRequest request;
  request.method = std::move(method);
  request.url = client.base_url + path;
  // With nothing stored, the request is built without the header and no error is raised.
  if (auto authorization = co_await current_authorization(client))
    request.headers.emplace_back("Authorization", std::move(*authorization));
  co_return request;
}

}  // namespace qk::services::account
