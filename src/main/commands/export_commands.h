#pragma once
#include "main/command_args.h"
#include "main/command_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

namespace qk::commands {

// Asks where to save and writes the page's sheet rows as a CSV file.
asio::awaitable<nlohmann::json> save_csv(CommandContext& context, const CommandArgs& args);

// Asks where to save and writes the page's sheet rows as a one-sheet XLSX workbook.
asio::awaitable<nlohmann::json> export_to_xlsx(CommandContext& context, const CommandArgs& args);

// Answers the finished catalogue rows of one method family for the page's agency sheets.
asio::awaitable<nlohmann::json> get_filedata_to_export(CommandContext& context, const CommandArgs& args);

}  // namespace qk::commands
