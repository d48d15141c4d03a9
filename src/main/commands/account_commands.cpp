/*
 * Answers kAppVersion as a JSON value, using neither the context nor the arguments.
 */
#include "main/commands/account_commands.h"

#include "main/app_info.h"

namespace qk::commands {

asio::awaitable<nlohmann::json> get_app_version(CommandContext&, const CommandArgs&) {
  co_return nlohmann::json(kAppVersion);
}

}  // namespace qk::commands
