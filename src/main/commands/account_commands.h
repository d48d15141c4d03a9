#pragma once
#include "main/command_args.h"
#include "main/command_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace qk::commands {

// Answers the program's version text.
asio::awaitable<nlohmann::json> get_app_version(CommandContext& context, const CommandArgs& args);

// Sign-in with e-mail and password: keeps the token, fills and saves the user state.
asio::awaitable<nlohmann::json> login(CommandContext& context, const CommandArgs& args);
// Sign-out: removes the stored token everywhere and empties the user state and its store.
asio::awaitable<nlohmann::json> logout(CommandContext& context, const CommandArgs& args);
// Asks the service whether a token is valid; keeps a refreshed token.
asio::awaitable<nlohmann::json> authenticate(CommandContext& context, const CommandArgs& args);

// The user's preferences for the page, or the defaults when nobody is signed in.
asio::awaitable<nlohmann::json> get_user(CommandContext& context, const CommandArgs& args);
// Whether a user is signed in, refreshing the balance in memory.
asio::awaitable<nlohmann::json> check_login(CommandContext& context, const CommandArgs& args);
// Balance, fees and overdue state, refreshed in memory.
asio::awaitable<nlohmann::json> get_balance(CommandContext& context, const CommandArgs& args);
// The overdue flag alone.
asio::awaitable<nlohmann::json> check_overdue(CommandContext& context, const CommandArgs& args);
// Whether the service offers a newer client.
asio::awaitable<nlohmann::json> client_version(CommandContext& context, const CommandArgs& args);

}  // namespace qk::commands
