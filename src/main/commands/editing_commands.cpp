#include "main/commands/editing_commands.h"

#include "main/commands/catalogue_db.h"
#include "main/commands/editing_context.h"
#include "main/commands/open_folder_record.h"
#include "main/commands/renamed_folder.h"
#include "services/editing/clear_record.h"
#include "services/editing/edit_data.h"
#include "services/editing/language_switch.h"
#include "services/editing/path_digest_rename.h"
#include "services/editing/save_result.h"
#include "services/editing/temp_file_cleanup.h"

namespace qk::commands {

using nlohmann::json;

asio::awaitable<json> save_single_image(CommandContext& context, const CommandArgs& args) {
  const auto method = args.integer("method");
  std::string path = args.text("filePath");
  json result = args.value("jsonData");
  // A page loaded again while this runs shows the open folder once this result is written.
  const auto folder_change = open_folder_change();
  co_return co_await services::save_single_image_body(editing_context(context), method, std::move(path),
                                                      std::move(result));
}

asio::awaitable<json> get_data_to_edit(CommandContext&, const CommandArgs& args) {
  const auto& filepath = args.text("filepath");
  auto db = co_await obtain<CatalogueDb>().lock();
  co_return services::edit_dialog_object(services::get_file_by_path(*db->connection, filepath));
}

asio::awaitable<json> translation(CommandContext& context, const CommandArgs& args) {
  std::string target = args.text("targetLang");
  co_return co_await services::translate_files(editing_context(context), std::move(target));
}

// The page's `json` argument (the row's stored record) must be a text but plays no part.
asio::awaitable<json> remove_metadata(CommandContext& context, const CommandArgs& args) {
  std::string path = args.text("filePath");
  co_return co_await services::remove_metadata_body(editing_context(context), std::move(path));
}

asio::awaitable<json> rename_sha(CommandContext& context, const CommandArgs&) {
  // A page loaded again while this runs shows the open folder as the renames leave it, and a
  // folder listed meanwhile is listed once they have ended.
  const auto folder_change = open_folder_change();
  const auto renaming = rename_under_way();
  std::vector<std::string> renamed;
  json results = json::array();
  {
    // The catalogue for the whole run, the file service around each move: in this order only.
    auto db = co_await obtain<CatalogueDb>().lock();
    const std::vector<std::string> paths = services::catalogue_file_paths(*db->connection);
    for (const std::string& path : paths) {
      auto file_service = co_await obtain<FileService>().lock();
      json result = co_await context.runtime.run_blocking([&path] { return services::rename_to_digest(path); });
      if (result["status"] == "success") renamed.push_back(path);
      results.push_back(std::move(result));
    }
  }
  co_await relist_renamed_folder(renamed);
  co_return results;
}

asio::awaitable<json> delete_temp_file(CommandContext& context, const CommandArgs& args) {
  const auto single_or_all = args.integer("singleOrAll");
  const std::string& path = args.text("filePath");
  co_return co_await context.runtime.run_blocking([single_or_all, &path] {
    return single_or_all == 0 ? services::delete_leftover_of(path) : services::delete_leftovers_in(path);
  });
}

}  // namespace qk::commands
