#pragma once
#include "runtime/runtime.h"
#include "services/account/api_client.h"
#include "services/account/replies.h"
#include "services/account/token_free_text.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <string>

namespace qk::services::account {

struct LoginCredentials {
  std::string email;
  std::string password;
};

// The longest e-mail address or password a sign-in sends, in bytes.
inline constexpr std::size_t kMaxCredentialBytes = 1024;

// Finds the e-mail and password in the page's `credentials` argument (plain, wrapped in
// "credentials", or nested in "email"). Throws AccountError: "Invalid login parameters: " with
// the value's debug form (passwords left out), "Invalid email", "Invalid password"; the last two
// also for a text longer than kMaxCredentialBytes.
LoginCredentials read_login_credentials(const nlohmann::json& credentials);

// Sends the sign-in request through `client` without any lock and without "Authorization",
// printing its lines (never the password or the token). Throws HttpError when no reply came
// or JsonReadError when the reply is not a sign-in record.
asio::awaitable<LoginResponse> sign_in_request(runtime::Runtime& runtime, const ApiClient& client,
                                               const LoginCredentials& credentials);

}  // namespace qk::services::account
