#pragma once
#include "main/command_args.h"
#include "main/command_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace qk::commands {

// Answers the program's version text.
asio::awaitable<nlohmann::json> get_app_version(CommandContext& context, const CommandArgs& args);

}  // namespace qk::commands
