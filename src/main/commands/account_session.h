#pragma once
#include "main/command_context.h"
#include "services/account/credential_tokens.h"

#include <asio/awaitable.hpp>

#include <optional>
#include <string>

namespace qk::commands {

// How this process reaches the credential store (through the context, with its time-out).
services::account::CredentialAccess credential_access(CommandContext& context);

// Gives the web-service client the token of the authentication state, if any, so requests
// made after a restart carry it.
asio::awaitable<void> hand_token_to_client();

// Start-up: restores the user state from the key-value store "user_state.json". Answers false,
// changing nothing, when the saved value is absent or does not decode. Throws
// platform::StoreError when the store cannot be opened.
asio::awaitable<bool> restore_saved_user_state(CommandContext& context);

// The key-value store "user_state.json" of the application handle, opened on the blocking pool.
// Throws platform::StoreError when it cannot be opened (no handle, unreadable file).
asio::awaitable<std::shared_ptr<platform::KeyValueStore>> open_user_state_store(CommandContext& context);

// Saves a new token: the credential store when it is used and takes it (asked without holding
// the authentication lock), else the token file, after the store's entry "user_token" has been
// deleted so that the next start cannot prefer an older token; then the authentication state
// holds it.
// Throws services::account::TokenStoreError with the text for the page.
asio::awaitable<void> store_token(CommandContext& context, const std::string& token);

// Writes the whole user state into the key-value store and saves it now. Throws
// platform::StoreError.
asio::awaitable<void> save_user_state(CommandContext& context);

}  // namespace qk::commands
