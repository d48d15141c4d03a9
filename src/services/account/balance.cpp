/*
 * Asks the account service for the balance and turns the record it answers with into program
 * state. get_balance_request posts the client version, decodes the reply's envelope and yields the
 * data record; take_balance then copies that record into a UserState and uses select_service_url
 * to pick the address. Only the request waits and can fail on the network; the other two work
 * synchronously on a record already in hand.
 */
#include "services/account/balance.h"

#include "services/account/account_error.h"
#include "services/account/account_settings.h"
#include "services/account/json_debug_form.h"
#include "services/account/strict_json.h"
#include "utils/unicode_text.h"

#include <nlohmann/json.hpp>

#include <iostream>

namespace qk::services::account {

// Both parameters are references used after each suspension, so the caller keeps the runtime and
// the client alive until the coroutine has finished.
asio::awaitable<BalanceData> get_balance_request(runtime::Runtime& runtime, const ApiClient& client) {
  const std::string url = client.base_url + "/api/client_getbalance";
  std::cerr << "[DEBUG] get_balance called - URL: " << url << std::endl;
  const bool has_token = (co_await current_authorization(client)).has_value();
  std::cerr << "[DEBUG] get_balance - Has auth token: " << (has_token ? "true" : "false") << std::endl;
  // This reads the authorization slot anew, so a sign-in or sign-out between the two awaits can
  // make the printed token flag differ from what the request carries.
  HttpRequest request = co_await authorized_request(client, "POST", "/api/client_getbalance");
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = nlohmann::json{{"version", kClientVersion}}.dump();
  HttpReply reply;
  try {
    reply = co_await client.client->send_async(runtime, std::move(request));
  } catch (const HttpError& e) {
    // A reply whose body could not be read still shows its status.
    if (e.status()) std::cerr << "[DEBUG] get_balance - Response status: " << status_line(*e.status()) << std::endl;
    throw;
  }
  std::cerr << "[DEBUG] get_balance - Response status: " << status_line(reply.status) << std::endl;
  std::cerr << "[DEBUG] get_balance - Response body: " << reply.body << std::endl;
  BalanceResponse envelope;
  try {
    envelope = decode_balance_response(reply.body);
  } catch (const JsonReadError& e) {
    throw AccountError("Failed to parse response: " + std::string(e.what()) + ". Body: " + reply.body);
  }
  // The outcome hangs on the status inside the body, while the HTTP status is only printed: HTTP
  // 200 with an envelope status of 401 throws the envelope's message. The status comes before the
  // data, so a refusal without data still reports its own message.
  if (envelope.status != 200) throw AccountError(envelope.message);
  if (!envelope.data) throw AccountError("No data in response");
  const BalanceData& data = *envelope.data;
  std::cerr << "[DEBUG] get_balance - Balance: " << data.balance << ", IsOverdue: " << (data.isoverdue ? "true" : "false")
            << std::endl;
  std::cerr << "[DEBUG] AI API URL (serverlessurl_for_version): "
            << optional_text_debug_form(data.serverlessurl_for_version) << std::endl;
  co_return data;
}

std::string select_service_url(const BalanceData& data) {
  for (const auto* candidate : {&data.serverlessurl_for_version, &data.serverlessurl}) {
    if (!*candidate || utils::trim_unicode_space(**candidate).empty()) continue;
    std::string_view text = utils::trim_unicode_space(**candidate);
    while (!text.empty() && text.front() == '`') text.remove_prefix(1);
    while (!text.empty() && text.back() == '`') text.remove_suffix(1);
    return std::string(utils::trim_unicode_space(text));
  }
  return "";
}

// Returns the address this record offers, empty when it has none; in that case the state keeps the
// address it had, while the three balance fields are overwritten regardless.
std::string take_balance(UserState& state, const BalanceData& data) {
  state.balance = data.balance;
  state.getuncountedfee = data.getuncountedfee;
  state.is_overdue = data.isoverdue;
  std::string address = select_service_url(data);
  if (!address.empty()) state.serverlessurl = address;
  return address;
}

}  // namespace qk::services::account
