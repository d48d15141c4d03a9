#pragma once
#include "main/command_args.h"
#include "main/command_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace qk::commands {

// Lets the user pick a folder and answers its JPEG and PNG files.
asio::awaitable<nlohmann::json> open_folder(CommandContext& context, const CommandArgs& args);
// Lists the JPEG and PNG files of the folder the page already holds.
asio::awaitable<nlohmann::json> reload_folder(CommandContext& context, const CommandArgs& args);
// The folder open now, for a page loaded again: null when none is, else its path, its image files
// and whether the catalogue holds their import. Waits first for the changes under way when it is
// asked (a chooser still open, an import, a result being written, a rename) to end.
asio::awaitable<nlohmann::json> get_open_folder(CommandContext& context, const CommandArgs& args);

}  // namespace qk::commands
