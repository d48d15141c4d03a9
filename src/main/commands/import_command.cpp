#include "main/commands/import_command.h"

#include "main/commands/folder_import.h"
#include "utils/orvandel_bridge.h"

namespace qk::commands {

asio::awaitable<nlohmann::json> get_iptc(CommandContext& context, const CommandArgs& args) {
  auto& runtime = context.runtime;
  const ImportCounts counts =
      co_await import_folder(runtime, context.events, args.texts("filePaths"),
                             [&runtime](const std::string& path) { return utils::read_metadata_from_file(runtime, path); });
  co_return nlohmann::json{{"processed", counts.processed}, {"success", true}, {"total", counts.total}};
}

}  // namespace qk::commands
