/*
 * Turns the page's named arguments into catalogue service calls and the results into JSON replies.
 * The handlers read their arguments first, then go through `with_catalogue`, which holds the
 * catalogue lock only around the service call, so rows and page numbers are converted after
 * release. `drop_table` also changes the open-folder record and therefore holds a folder change
 * for its whole run.
 */
#include "main/commands/catalogue_commands.h"

#include "main/commands/catalogue_db.h"
#include "main/commands/open_folder_record.h"
#include "services/catalogue/catalogue_queries.h"

namespace qk::commands {
namespace {

using nlohmann::json;

// Runs `work` on the connection while holding the catalogue lock; the lock is released before
// the caller builds its reply.
template <typename Work>
asio::awaitable<std::invoke_result_t<Work&, services::CatalogueConnection&>> with_catalogue(Work work) {
  // `work` runs without suspending while `db` holds the lock. Its result must own its data: a
  // reference or pointer into the connection would be used after the lock is gone.
  auto db = co_await obtain<CatalogueDb>().lock();
  co_return work(*db->connection);
}

}  // namespace

asio::awaitable<json> load_from_sqlite(CommandContext&, const CommandArgs& args) {
  const auto page = args.integer("page");
  const auto isdone = args.integer("isdone");
  const auto pagesize = args.integer("pagesize");
  // The lambda may capture locals by reference because this coroutine's frame stays suspended
  // until `with_catalogue` has finished.
  const auto rows = co_await with_catalogue(
      [&](services::CatalogueConnection& c) { return services::load_files_page(c, page, isdone, pagesize); });
  json reply = json::array();
  for (const auto& row : rows) reply.push_back(services::row_object(row));
  co_return reply;
}

asio::awaitable<json> get_count_by_page(CommandContext&, const CommandArgs& args) {
  const auto isdone = args.integer("isdone");
  const auto pagesize = args.integer("pagesize");
  const auto pages = co_await with_catalogue(
      [&](services::CatalogueConnection& c) { return services::count_pages(c, isdone, pagesize); });
  // Starting from an array makes an empty catalogue page answer [] and not null. Pages 1 and 2
  // would become [{"pagenumber":1},{"pagenumber":2}].
  json reply = json::array();
  for (const auto number : pages) reply.push_back({{"pagenumber", number}});
  co_return reply;
}

asio::awaitable<json> get_files_number_by_conditions(CommandContext&, const CommandArgs& args) {
  const auto isdone = args.integer("isdone");
  co_return co_await with_catalogue([&](services::CatalogueConnection& c) { return services::count_files(c, isdone); });
}

asio::awaitable<json> get_selected_files_number(CommandContext&, const CommandArgs&) {
  co_return co_await with_catalogue(services::count_selected_files);
}

asio::awaitable<json> get_selected_file_paths(CommandContext&, const CommandArgs&) {
  co_return co_await with_catalogue(services::selected_file_paths);
}

asio::awaitable<json> select_single_update(CommandContext&, const CommandArgs& args) {
  const auto& filepath = args.text("filepath");
  const auto isselected = args.integer("isselected");
  co_await with_catalogue(
      [&](services::CatalogueConnection& c) { services::select_single_file(c, filepath, isselected); });
  // True means that the call did not throw; it does not tell the page whether a row matched the
  // path.
  co_return true;
}

asio::awaitable<json> select_all_update(CommandContext&, const CommandArgs& args) {
  const auto isselected = args.integer("isselected");
  const auto isdone = args.integer("isdone");
  co_await with_catalogue([&](services::CatalogueConnection& c) { services::select_all_files(c, isselected, isdone); });
  co_return true;
}

asio::awaitable<json> get_single_file_by_path(CommandContext&, const CommandArgs& args) {
  const auto& filepath = args.text("filepath");
  const auto row =
      co_await with_catalogue([&](services::CatalogueConnection& c) { return services::get_file_by_path(c, filepath); });
  // An unknown path answers an empty object, so the page must test for missing fields, not for
  // null.
  if (!row) co_return json::object();
  co_return services::row_object(*row);
}

asio::awaitable<json> drop_table(CommandContext&, const CommandArgs&) {
  // Taken before the catalogue lock, the same order as the folder import uses, and kept until the
  // record is cleared. If the reset throws, `forget_open_folder` is not reached and the record
  // stays.
  auto change = open_folder_change();
  co_await with_catalogue(services::reset_files_table);
  co_await forget_open_folder();
  co_return true;
}

}  // namespace qk::commands
