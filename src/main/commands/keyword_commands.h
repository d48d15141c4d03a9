#pragma once
#include "main/command_args.h"
#include "main/command_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace qk::commands {

// Keywords for one image, bilingual, normalised (methods 0 and 3).
asio::awaitable<nlohmann::json> get_normal_keywords(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> get_normal_enhanced_keywords(CommandContext& context, const CommandArgs& args);

// Keywords for one image in the Getty form (methods 1 and 4).
asio::awaitable<nlohmann::json> get_getty_keywords(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> get_getty_enhanced_keywords(CommandContext& context, const CommandArgs& args);

// Generated prompts for one image (method 2).
asio::awaitable<nlohmann::json> get_prompt_keywords(CommandContext& context, const CommandArgs& args);

// Keywords for a list of images, at most 100 at once, one element per image in list order.
asio::awaitable<nlohmann::json> batch_process_keywords(CommandContext& context, const CommandArgs& args);

}  // namespace qk::commands
