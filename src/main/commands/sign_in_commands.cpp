/*
 * Signs a user in and out and checks tokens, keeping the stored token, the shared web-service
 * client and the user's record in step. login sends its request, takes the token and user from the
 * reply, then adds the balance and saves the state. logout empties the same places one after
 * another, along with what was saved on disk. Each holder's lock is given back before the next one
 * is taken.
 */
#include "main/commands/account_commands.h"
#include "main/commands/account_session.h"
#include "main/commands/api_client_copy.h"
#include "main/state_holders.h"
#include "services/account/balance.h"
#include "services/account/saved_state.h"
#include "services/account/sign_in.h"
#include "services/account/token_check.h"
#include "services/account/token_file.h"

#include <iostream>

namespace qk::commands {

namespace account = services::account;

namespace {

// Turns an exception from the save into a log line, so that login still answers success when the
// state cannot be written.
asio::awaitable<void> save_state_reporting_failure(CommandContext& context) {
  std::string failure;
  try {
    co_await save_user_state(context);
    co_return;
  } catch (const std::exception& e) {
    failure = e.what();
  }
  std::cout << "[DEBUG] Failed to save user state: " << failure << std::endl;
}

// Keeps the token (store, authentication state, client) and the user's record from the reply.
asio::awaitable<void> take_sign_in(CommandContext& context, const account::LoginResponse& reply) {
  // Comes first: if it throws, the client and the user's record are still as they were.
  co_await store_token(context, reply.token);
  {
    // The inner scope releases the client before the user's record is locked, so the two locks are
    // not held together.
    auto api = co_await obtain<ApiClient>().lock();
    co_await account::follow_sign_in_token(*api, reply.token);
  }
  auto state = co_await obtain<UserState>().lock();
  // Fields not assigned here keep their earlier values; the concurrency limit, for one, changes
  // only when login has a balance to apply.
  state->user_id = account::user_id_text(reply.user.userid);
  state->email = reply.user.email;
  state->selectpagesize = reply.user.selectpagesize;
  state->enorcn = reply.user.enorcn;
  state->gettyornormal = reply.user.gettyornormal;
  state->keywordsorprompt = reply.user.keywordsorprompt;
  state->workingDirectory = reply.user.workingDirectory;
}

// The balance after a sign-in; nothing when it cannot be had (no failure of the sign-in).
asio::awaitable<std::optional<account::BalanceData>> balance_after_sign_in(CommandContext& context) {
  // The copy login made earlier predates the new token, so a fresh one is taken now that
  // take_sign_in has updated the shared client.
  const ApiClient client = co_await copy_api_client();
  try {
    co_return co_await account::get_balance_request(context.runtime, client);
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

}  // namespace

asio::awaitable<nlohmann::json> login(CommandContext& context, const CommandArgs& args) {
  const account::LoginCredentials credentials = account::read_login_credentials(args.value("credentials"));
  // Sending on a copy leaves the shared client's lock free while the request is on the network.
  const ApiClient client = co_await copy_api_client();
  const account::LoginResponse reply = co_await account::sign_in_request(context.runtime, client, credentials);
  co_await take_sign_in(context, reply);

  const std::optional<account::BalanceData> balance = co_await balance_after_sign_in(context);
  nlohmann::json answer = {{"success", true}};
  // Without a balance the answer holds success alone, and the user's record keeps the limit it
  // had.
  if (balance) {
    auto state = co_await obtain<UserState>().lock();
    const std::string address = account::take_balance(*state, *balance);
    if (!address.empty()) std::cout << "[DEBUG] login - Using serverlessurl: " << address << std::endl;
    state->single_client_maximum_concurrent_quantity = balance->single_client_maximum_concurrent_quantity;
    answer["balance"] = balance->balance;
    answer["getuncountedfee"] = balance->getuncountedfee;
    answer["isoverdue"] = balance->isoverdue;
    answer["single_client_maximum_concurrent_quantity"] = balance->single_client_maximum_concurrent_quantity;
  }
  // Comes last so that the saved state includes what the balance changed; the user lock ended with
  // the block above.
  co_await save_state_reporting_failure(context);
  co_return answer;
}

asio::awaitable<nlohmann::json> logout(CommandContext& context, const CommandArgs&) {
  // Both places are emptied whatever the flag says: an entry written by an earlier run, when
  // the store was usable, must not sign anyone in again.
  co_await account::delete_token_from_credential_store(credential_access(context));
  {
    // Held through the file's removal and the reset, so a task that waits for this lock does not
    // run between the two.
    auto auth = co_await obtain<AuthService>().lock();
    if (auto path = account::token_file_path(auth->app_handle)) {
      auto remove = [&path] { account::remove_token_file(*path); };
      co_await context.runtime.run_blocking(remove);
    }
    auth->token.reset();
  }
  {
    auto api = co_await obtain<ApiClient>().lock();
    co_await account::clear_auth_token(*api);
  }
  {
    auto state = co_await obtain<UserState>().lock();
    *state = UserState{};
  }
  // Stays null when opening throws; the clearing below is then skipped and logout still succeeds.
  std::shared_ptr<platform::KeyValueStore> store;
  try {
    store = co_await open_user_state_store(context);
  } catch (const std::exception&) {
    // A store that cannot be opened has nothing to clear.
  }
  if (store) {
    std::string failure;
    // A failed clearing is only logged, because the token and the user's record in memory are
    // already empty by now.
    try {
      auto clear = [&store] { account::clear_saved_state(*store); };
      co_await context.runtime.run_blocking(clear);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty()) std::cout << "[DEBUG] Failed to clear user state from store: " << failure << std::endl;
  }
  co_return nlohmann::json{{"success", true}};
}

asio::awaitable<nlohmann::json> authenticate(CommandContext& context, const CommandArgs& args) {
  const std::string token = account::read_token_to_check(args.value("credentials"));
  const ApiClient client = co_await copy_api_client();
  const account::TokenCheck check = co_await account::check_token_request(context.runtime, client, token);
  // The check may bring a replacement token, which is stored before the client switches to it.
  // Without one, only the validity is answered and the stored token stays.
  if (check.refreshed) {
    std::cout << "[DEBUG] authenticate: Saving refreshed token" << std::endl;
    co_await store_token(context, *check.refreshed);
    auto api = co_await obtain<ApiClient>().lock();
    co_await account::follow_sign_in_token(*api, *check.refreshed);
  }
  co_return nlohmann::json{{"isValid", check.valid}};
}

}  // namespace qk::commands
