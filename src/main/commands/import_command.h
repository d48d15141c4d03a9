#pragma once
#include "main/command_args.h"
#include "main/command_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace qk::commands {

// Fills the catalogue from the image paths the page lists, reading each image's metadata.
asio::awaitable<nlohmann::json> get_iptc(CommandContext& context, const CommandArgs& args);

}  // namespace qk::commands
