#pragma once
#include "services/account/http_client.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qk::services::account {

// The account service's reply envelope; `data` absent or null both mean no payload.
struct ApiResponse {
  std::int32_t status = 0;
  std::string message;
  std::optional<nlohmann::json> data;
};

// The balance payload.
struct BalanceData {
  std::int64_t balance = 0;
  std::int64_t getuncountedfee = 0;
  bool isoverdue = false;
  std::int32_t single_client_maximum_concurrent_quantity = 0;
  std::optional<std::string> serverlessurl;
  std::optional<std::string> serverlessurl_for_version;
};

struct BalanceResponse {
  std::int32_t status = 0;
  std::string message;
  std::optional<BalanceData> data;
};

// The user's record in the sign-in reply.
struct UserData {
  nlohmann::json userid;  // any JSON value; null counts as given
  std::string email;
  std::optional<std::int32_t> selectpagesize;
  std::optional<std::int32_t> enorcn;
  std::optional<std::int32_t> gettyornormal;
  std::optional<std::int32_t> keywordsorprompt;
  std::optional<std::string> workingDirectory;
};

struct LoginResponse {
  std::string token;
  UserData user;
};

// Decoders of reply bodies. Throw JsonReadError with the reader's message and position.
ApiResponse decode_api_response(const std::string& body);
BalanceResponse decode_balance_response(const std::string& body);
LoginResponse decode_login_response(const std::string& body);

// A failed decoding as the HTTP client reports it: "error decoding response body: " + cause.
HttpError decode_error(const std::string& cause);

// The user id as text: a string as it is, an integer in the signed 64-bit range as its digits,
// anything else the empty text.
std::string user_id_text(const nlohmann::json& userid);

}  // namespace qk::services::account
