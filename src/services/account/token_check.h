#pragma once
#include "runtime/runtime.h"
#include "services/account/api_client.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace qk::services::account {

// The token of the page's `credentials` argument: its "token" text, or the "token" text of its
// "credentials" member. Throws AccountError "Invalid authenticate parameters" or
// "Invalid token".
std::string read_token_to_check(const nlohmann::json& credentials);

struct TokenCheck {
  bool valid = false;
  std::optional<std::string> refreshed;  // a new token the service handed out
};

// Asks the account service whether `token` is valid, sending it as it came (not trimmed) and
// without any lock. A token that cannot go into a header fails before anything is sent.
// Throws HttpError (no reply, or the reply is no envelope: "error decoding response body").
asio::awaitable<TokenCheck> check_token_request(runtime::Runtime& runtime, const ApiClient& client,
                                                const std::string& token);

}  // namespace qk::services::account
