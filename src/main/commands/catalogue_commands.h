#pragma once
#include "main/command_args.h"
#include "main/command_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace qk::commands {

// The page's list, count and selection commands over the catalogue. Each takes the catalogue
// lock for its one statement; a database error rejects the call with its text.
asio::awaitable<nlohmann::json> load_from_sqlite(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> get_count_by_page(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> get_files_number_by_conditions(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> get_selected_files_number(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> get_selected_file_paths(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> select_single_update(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> select_all_update(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> get_single_file_by_path(CommandContext& context, const CommandArgs& args);
asio::awaitable<nlohmann::json> drop_table(CommandContext& context, const CommandArgs& args);

}  // namespace qk::commands
