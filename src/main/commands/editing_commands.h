#pragma once
#include "main/command_args.h"
#include "main/command_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace qk::commands {

// The metadata-editing commands: saving a result from the page, the edit dialog's data, the
// language switch, clearing an image, renaming by path digest and removing leftover files.
asio::awaitable<nlohmann::json> save_single_image(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> get_data_to_edit(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> translation(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> remove_metadata(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> rename_sha(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> delete_temp_file(CommandContext& context, const CommandArgs& args);

}  // namespace qk::commands
