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

asio::awaitable<std::optional<std::size_t>> load_stored_token(CommandContext& context) {
  const auto access = credential_access(context);
  const bool usable = co_await account::keyring_available(access);
  std::optional<std::string> token;
  if (usable) token = co_await account::read_token_from_credential_store(access);
  auto auth = co_await obtain<AuthService>().lock();
  auth->app_handle = context.app;
  auth->use_credential_store = usable;
  if (!token) {
    if (auto path = account::token_file_path(auth->app_handle)) {
      auto read = [&path] { return account::read_token_file(*path, account::kTokenFileKey); };
      token = co_await context.runtime.run_blocking(read);
    }
  }
  if (!token) co_return std::nullopt;
  auth->token = *token;
  co_return token->size();
}

asio::awaitable<void> hand_token_to_client() {
  std::optional<std::string> token;
  {
    auto auth = co_await obtain<AuthService>().lock();
    token = auth->token;
  }
  if (!token || token->empty()) co_return;
  auto api = co_await obtain<ApiClient>().lock();
  co_await account::set_auth_token(*api, *token);
}

asio::awaitable<bool> restore_saved_user_state(CommandContext& context) {
  if (context.app == nullptr) throw platform::StoreError("Failed to open store");
  auto store = context.app->store(account::kUserStateStoreName);
  auto restored = account::read_saved_user_state(*store);
  if (!restored) co_return false;
  auto state = co_await obtain<UserState>().lock();
  *state = std::move(*restored);
  co_return true;
}

asio::awaitable<void> store_token(CommandContext& context, const std::string& token) {
  bool use_credential_store = false;
  {
    auto auth = co_await obtain<AuthService>().lock();
    use_credential_store = auth->use_credential_store;
  }
  const bool in_credential_store =
      use_credential_store && co_await account::save_token_to_credential_store(credential_access(context), token);
  auto auth = co_await obtain<AuthService>().lock();
  if (!in_credential_store) {
    auto path = account::token_file_path(auth->app_handle);
    if (!path) throw account::TokenStoreError("Failed to get token path");
    auto write = [&path, &token] { account::write_token_file(*path, token, account::kTokenFileKey); };
    co_await context.runtime.run_blocking(write);
    std::cout << "[DEBUG] Token saved to file (encrypted): " << *path << std::endl;
  }
  auth->token = token;
}

asio::awaitable<void> save_user_state(CommandContext& context) {
  if (context.app == nullptr) throw platform::StoreError("Failed to open store");
  auto store = context.app->store(account::kUserStateStoreName);
  auto state = co_await obtain<UserState>().lock();
  account::save_user_state_into(*store, *state);
  std::cout << "[DEBUG] Saved user state to store" << std::endl;
}

}  // namespace qk::commands
