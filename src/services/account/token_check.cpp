/*
 * Takes a token out of the page's JSON argument and asks the account service about it with one GET
 * request. The two functions share no state, and the verdict rests on the status inside the
 * decoded reply body.
 */
#include "services/account/token_check.h"

#include "services/account/account_error.h"
#include "services/account/replies.h"
#include "services/account/strict_json.h"

namespace qk::services::account {

std::string read_token_to_check(const nlohmann::json& credentials) {
  if (!credentials.is_object() || credentials.empty()) throw AccountError("Invalid authenticate parameters");
  // A top-level "token" decides alone: if it is null or a number the call fails, and a nested
  // "credentials" object is not tried.
  if (auto token = credentials.find("token"); token != credentials.end()) {
    if (!token->is_string()) throw AccountError("Invalid token");
    return token->get<std::string>();
  }
  if (auto inner = credentials.find("credentials"); inner != credentials.end()) {
    // The contains test must come first, because subscripting a const object with a missing key is
    // undefined.
    const nlohmann::json* token = inner->is_object() && inner->contains("token") ? &(*inner)["token"] : nullptr;
    if (token == nullptr || !token->is_string()) throw AccountError("Invalid token");
    return token->get<std::string>();
  }
  throw AccountError("Invalid authenticate parameters");
}

asio::awaitable<TokenCheck> check_token_request(runtime::Runtime& runtime, const ApiClient& client,
                                                const std::string& token) {
  HttpRequest request;
  request.method = "GET";
  request.url = client.base_url + "/api/client_authenticateToken";
  request.headers.emplace_back("Authorization", "Bearer " + token);
  const HttpReply reply = co_await client.client->send_async(runtime, std::move(request));
  ApiResponse envelope;
  try {
    envelope = decode_api_response(reply.body);
  } catch (const JsonReadError& e) {
    throw decode_error(e.what());
  }
  TokenCheck check;
  // Any other envelope status is an ordinary negative answer, not an exception.
  check.valid = envelope.status == 200;
  if (check.valid && envelope.data && envelope.data->is_object()) {
    auto refreshed = envelope.data->find("token");
    // A replacement of another type is ignored and the check stays valid.
    if (refreshed != envelope.data->end() && refreshed->is_string()) check.refreshed = refreshed->get<std::string>();
  }
  co_return check;
}

}  // namespace qk::services::account
