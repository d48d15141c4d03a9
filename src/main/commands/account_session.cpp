/*
 * Carries the sign-in token and the user state between memory, the web-service client and lasting
 * storage. store_token prefers the credential store and uses the token file when the store is off
 * or the save does not succeed. User state is read from and written to one key-value store, opened
 * afresh for each use. Opening that store and writing files go through run_blocking, and the
 * coroutine waits for the result.
 */
#include "main/commands/account_session.h"

#include "main/state_holders.h"
#include "services/account/account_settings.h"
#include "services/account/saved_state.h"
#include "services/account/token_file.h"

#include <iostream>

namespace qk::commands {

namespace account = services::account;

services::account::CredentialAccess credential_access(CommandContext& context) {
  return {context.runtime, context.credentials};
}

asio::awaitable<void> hand_token_to_client() {
  std::optional<std::string> token;
  {
    auto auth = co_await obtain<AuthService>().lock();
    token = auth->token;
  }
  // With no token, or an empty one, the client is left as it is.
  if (!token || token->empty()) co_return;
  auto api = co_await obtain<ApiClient>().lock();
  co_await account::follow_sign_in_token(*api, *token);
}

asio::awaitable<std::shared_ptr<platform::KeyValueStore>> open_user_state_store(CommandContext& context) {
  if (context.app == nullptr) throw platform::StoreError("Failed to open store");
  platform::AppHandle* app = context.app;
  auto open = [app] { return app->store(account::kUserStateStoreName); };
  co_return co_await context.runtime.run_blocking(open);
}

asio::awaitable<bool> restore_saved_user_state(CommandContext& context) {
  auto store = co_await open_user_state_store(context);
  // Read before UserState is locked, so when nothing was saved the function answers false and the
  // state in memory is untouched.
  auto restored = account::read_saved_user_state(*store);
  if (!restored) co_return false;
  auto state = co_await obtain<UserState>().lock();
  *state = std::move(*restored);
  co_return true;
}

asio::awaitable<void> store_token(CommandContext& context, const std::string& token) {
  bool use_credential_store = false;
  {
    // Only the flag is copied under the lock, which is released before the credential store is
    // used.
    auto auth = co_await obtain<AuthService>().lock();
    use_credential_store = auth->use_credential_store;
  }
  const bool in_credential_store =
      use_credential_store && co_await account::save_token_to_credential_store(credential_access(context), token);
  // load_stored_token takes a store entry before the file, so an older entry left behind would win
  // over the token about to be written.
  if (!in_credential_store) co_await account::forget_token_entry(credential_access(context));
  auto auth = co_await obtain<AuthService>().lock();
  if (!in_credential_store) {
    auto path = account::token_file_path(auth->app_handle);
    if (!path) throw account::TokenStoreError("Failed to get token path");
    // Capturing by reference works because the write is awaited here, while `path` and `token`
    // still exist.
    auto write = [&path, &token] { account::write_token_file(*path, token, account::kTokenFileKey); };
    co_await context.runtime.run_blocking(write);
    std::cout << "[DEBUG] Token saved to file (encrypted): " << *path << std::endl;
  }
  // Set last: if there is no path or the write throws, the token in memory stays the previous one.
  auth->token = token;
}

asio::awaitable<void> save_user_state(CommandContext& context) {
  // Opened before UserState is locked, so other users of the state don't wait for the opening, and
  // a failure to open leaves the lock untaken.
  auto store = co_await open_user_state_store(context);
  auto state = co_await obtain<UserState>().lock();
  // The state stays locked until the file is written, so the saved text is one snapshot.
  const UserState& snapshot = *state;
  auto save = [&store, &snapshot] { account::save_user_state_into(*store, snapshot); };
  co_await context.runtime.run_blocking(save);
  std::cout << "[DEBUG] Saved user state to store" << std::endl;
}

}  // namespace qk::commands
