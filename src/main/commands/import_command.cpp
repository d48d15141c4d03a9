/*
 * Passes the page's `filePaths` and the metadata reader to `import_folder` and answers its counts;
 * `success` is true whenever that import returns without throwing.
 */
#include "main/commands/import_command.h"

#include "main/commands/folder_import.h"
#include "utils/orvandel_bridge.h"

namespace qk::commands {

asio::awaitable<nlohmann::json> get_iptc(CommandContext& context, const CommandArgs& args) {
  const ImportCounts counts =
      co_await import_folder(context.runtime, context.events, args.texts("filePaths"), utils::read_metadata_blocking);
  co_return nlohmann::json{{"processed", counts.processed}, {"success", true}, {"total", counts.total}};
}

}  // namespace qk::commands
