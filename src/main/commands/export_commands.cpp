/*
 * Writes rows supplied by the page to a file the user picks, and reads finished catalogue rows for
 * the page to export. Both writing commands ask for the path before anything else, so a cancelled
 * dialog leaves no file behind, then pass the actual write to `write_export`. Cancelling is an
 * ordinary reply, while a failed write rejects the call.
 */
#include "main/commands/export_commands.h"

#include "main/command_failure.h"
#include "main/commands/catalogue_db.h"
#include "services/exports/csv_export.h"
#include "services/catalogue/export_rows.h"
#include "utils/replace_file.h"
#include "services/exports/xlsx_export.h"

#include <cstdio>

namespace qk::commands {
namespace {

using nlohmann::json;

// String literals stay out of co_await expressions: g++ 12 cannot keep them in a coroutine frame.
constexpr const char* kXlsxDefaultName = "export_data.xlsx";
constexpr const char* kCsvDialogTitle = "保存CSV文件";
constexpr const char* kXlsxDialogTitle = "导出 Excel 文件";
platform::FileFilter csv_filter() { return {"CSV 文件", {"*.csv"}}; }
platform::FileFilter xlsx_filter() { return {"Excel 文件", {"*.xlsx"}}; }

// Writes on the pool for blocking work; a failure rejects the call with the writer's text.
template <typename Write>
asio::awaitable<void> write_export(CommandContext& context, Write write) {
  // Holds a copy of the message, because the exception object ends with its handler and the throw
  // comes after it. Exceptions of other types pass through unchanged.
  std::string failure;
  try {
    co_await context.runtime.run_blocking([&] {
      write();
      return 0;
    });
    co_return;
  } catch (const utils::FileWriteError& e) {
    failure = e.what();
  } catch (const services::XlsxError& e) {
    failure = e.what();
  }
  throw CommandFailure(failure);
}

}  // namespace

asio::awaitable<json> save_csv(CommandContext& context, const CommandArgs& args) {
  const json& rows = args.values("dataToSave");
  const std::string& stockname = args.text("stockname");
  std::vector<platform::FileFilter> filters{csv_filter()};
  std::string title = kCsvDialogTitle;
  // The prefix is joined without a separator: "abc_" suggests "abc_my_data.csv".
  const auto path = co_await context.dialogs.pick_save_file(std::move(title), stockname + "my_data.csv", std::move(filters));
  if (!path) co_return json{{"error", "用户取消保存"}, {"success", false}};
  // `text` lives until the end of the if statement, so the pool job can refer to it while this
  // coroutine waits. Without a text the write is skipped.
  if (const auto text = services::csv_text(rows))
    co_await write_export(context, [&] { utils::replace_file_contents(*path, *text); });
  co_return json{{"filePath", *path}, {"success", true}};
}

asio::awaitable<json> export_to_xlsx(CommandContext& context, const CommandArgs& args) {
  const json& rows = args.values("jsonDataArray");
  // Any other type, or none, leaves this false.
  const bool hellorf = args.optional_text("xlsxType") == "hellorf";
  std::vector<platform::FileFilter> filters{xlsx_filter()};
  std::string title = kXlsxDialogTitle;
  const auto path =
      co_await context.dialogs.pick_save_file(std::move(title), std::string(kXlsxDefaultName), std::move(filters));
  if (!path) co_return json("导出取消");
  // These checks run before `write_export`, so an existing file at the chosen path is left
  // untouched when there are no rows or no header can be derived.
  if (rows.empty()) co_return json("没有数据可导出");
  const auto titles = services::xlsx_header(rows, hellorf);
  if (!titles) co_return json("数据格式错误");
  co_await write_export(context, [&] { services::write_xlsx(*path, *titles, rows); });
  co_return json("导出成功");
}

asio::awaitable<json> get_filedata_to_export(CommandContext&, const CommandArgs& args) {
  const auto method = args.integer("method");
  // Printed before the lock is requested, so the line appears even while another operation holds
  // the catalogue. The string copy gives %s a terminated text.
  std::printf("[DEBUG get_done_file_data] SQL: %s\n", std::string(services::export_query(method)).c_str());
  std::fflush(stdout);
  auto db = co_await obtain<CatalogueDb>().lock();
  co_return services::finished_rows_for_export(*db->connection, method);
}

}  // namespace qk::commands
