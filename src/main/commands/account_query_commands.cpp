/*
 * Answers the page's questions about the user: preferences, sign-in state, balance, overdue flag
 * and client version. The data is shared through the AuthService, ApiClient and UserState holders,
 * which are locked before use. check_login and get_balance read the token and user id, hand the
 * token to the client, send the request with a copy of that client, and only then lock UserState
 * to write the result, so these bodies hold no lock of their own during the request. get_user and
 * check_overdue answer from memory alone.
 */
#include "main/commands/account_commands.h"
#include "main/commands/api_client_copy.h"
#include "main/state_holders.h"
#include "services/account/account_settings.h"
#include "services/account/balance.h"
#include "services/account/version_check.h"
#include "main/command_failure.h"

#include <iostream>

namespace qk::commands {

namespace account = services::account;

namespace {

// Answers a copy of the token, so the AuthService lock is gone by the time the caller goes on.
asio::awaitable<std::optional<std::string>> current_token() {
  auto auth = co_await obtain<AuthService>().lock();
  co_return auth->token;
}

// Hands the token to the web-service client, then answers a copy of the client to send with.
asio::awaitable<ApiClient> client_with_token(const std::string& token) {
  {
    // The token is set before the copy is made, and the block gives the ApiClient lock back before
    // copy_api_client runs.
    auto api = co_await obtain<ApiClient>().lock();
    co_await account::set_auth_token(*api, token);
  }
  co_return co_await copy_api_client();
}

}  // namespace

asio::awaitable<nlohmann::json> get_user(CommandContext&, const CommandArgs&) {
  // This lock is still held while UserState is locked below. Code that needs both must take them
  // in the same order, or two calls could wait for each other forever.
  auto auth = co_await obtain<AuthService>().lock();
  UserState shown;
  if (auth->token) {
    auto state = co_await obtain<UserState>().lock();
    shown = *state;
  }
  // Each field falls back on its own: a signed-in user without a stored page size gets 10 and
  // keeps the other preferences. Without a token `shown` stays as constructed.
  co_return nlohmann::json{{"email", shown.email.value_or("User")},
                           {"selectpagesize", shown.selectpagesize.value_or(10)},
                           {"enorcn", shown.enorcn.value_or(1)},
                           {"gettyornormal", shown.gettyornormal.value_or(1)},
                           {"keywordsorprompt", shown.keywordsorprompt.value_or(1)},
                           {"workingDirectory", shown.workingDirectory.value_or("")}};
}

asio::awaitable<nlohmann::json> check_login(CommandContext& context, const CommandArgs&) {
  std::cout << "[DEBUG] check_login called" << std::endl;
  std::optional<std::string> user_id;
  {
    auto state = co_await obtain<UserState>().lock();
    user_id = state->user_id;
  }
  // A missing user id is an ordinary answer of false, whereas a user id without a token, below,
  // rejects the call.
  if (!user_id) {
    std::cout << "[DEBUG] check_login: no user_id found, returning false" << std::endl;
    co_return nlohmann::json(false);
  }
  std::cout << "[DEBUG] check_login: user_id found: " << *user_id << std::endl;
  const auto token = co_await current_token();
  if (!token) throw CommandFailure("No token found");
  const ApiClient client = co_await client_with_token(*token);
  std::optional<account::BalanceData> balance;
  std::string failure;
  // Only the balance request may fail quietly. An exception from setting the token or copying the
  // client is outside this block and leaves the command.
  try {
    balance = co_await account::get_balance_request(context.runtime, client);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  // The user id alone decides the sign-in state, so a failed request still answers logged_in true,
  // with the error text in balance_error. UserState keeps its earlier figures.
  if (!balance) {
    std::cout << "[DEBUG] check_login: get_balance failed but user_id exists, treating as logged in: " << failure
              << std::endl;
    co_return nlohmann::json{{"balance_error", failure}, {"logged_in", true}};
  }
  {
    auto state = co_await obtain<UserState>().lock();
    state->balance = balance->balance;
    state->getuncountedfee = balance->getuncountedfee;
    state->is_overdue = balance->isoverdue;
    const std::string address = account::select_service_url(*balance);
    // An empty address means the answer named none, so the one already stored stays in use.
    if (!address.empty()) state->serverlessurl = address;
  }
  std::cout << "[DEBUG] check_login: success, balance: " << balance->balance
            << ", is_overdue: " << (balance->isoverdue ? "true" : "false") << std::endl;
  co_return nlohmann::json{{"balance", balance->balance},
                           {"getuncountedfee", balance->getuncountedfee},
                           {"isoverdue", balance->isoverdue},
                           {"logged_in", true}};
}

asio::awaitable<nlohmann::json> get_balance(CommandContext& context, const CommandArgs&) {
  // The token is tested before the user id, so with both missing the page is told "No token
  // found".
  const auto token = co_await current_token();
  if (!token) throw CommandFailure("No token found");
  {
    auto state = co_await obtain<UserState>().lock();
    if (!state->user_id) throw CommandFailure("No user ID found");
  }
  const ApiClient client = co_await client_with_token(*token);
  // Unlike in check_login, a failure here is not caught: it ends the command before UserState is
  // touched.
  const account::BalanceData balance = co_await account::get_balance_request(context.runtime, client);
  auto state = co_await obtain<UserState>().lock();
  state->balance = balance.balance;
  state->getuncountedfee = balance.getuncountedfee;
  state->is_overdue = balance.isoverdue;
  // check_login does not store this quantity, so of these two commands only get_balance refreshes
  // it.
  state->single_client_maximum_concurrent_quantity = balance.single_client_maximum_concurrent_quantity;
  const std::string address = account::select_service_url(balance);
  if (!address.empty()) {
    std::cout << "[DEBUG] get_balance command - Using serverlessurl: " << address << std::endl;
    state->serverlessurl = address;
  }
  co_return nlohmann::json{{"balance", balance.balance},
                           {"getuncountedfee", balance.getuncountedfee},
                           {"isoverdue", balance.isoverdue},
                           {"single_client_maximum_concurrent_quantity",
                            balance.single_client_maximum_concurrent_quantity}};
}

asio::awaitable<nlohmann::json> check_overdue(CommandContext&, const CommandArgs&) {
  // Sends no request: the flag is the one last written to UserState, for example by get_balance,
  // and counts as false when none has been written.
  auto state = co_await obtain<UserState>().lock();
  co_return nlohmann::json(state->is_overdue.value_or(false));
}

asio::awaitable<nlohmann::json> client_version(CommandContext& context, const CommandArgs&) {
  // No token is handed over first; the client is copied as it currently stands.
  const ApiClient client = co_await copy_api_client();
  const std::string latest = co_await account::latest_client_version(context.runtime, client);
  co_return nlohmann::json{{"appVersion", account::kClientVersion},
                           {"isNewVersion", account::is_newer_version(latest, account::kClientVersion)},
                           {"latestclientversion", latest}};
}

}  // namespace qk::commands
