#include "main/app/startup_task.h"

#include "main/commands/catalogue_db.h"
#include "main/startup_signal.h"
#include "utils/diagnostic_line.h"

namespace qk::app {
namespace {

// Sets the start-up signal when the restoring steps end, however they end.
class RestoredOnExit {
 public:
  RestoredOnExit() = default;
  RestoredOnExit(const RestoredOnExit&) = delete;
  RestoredOnExit& operator=(const RestoredOnExit&) = delete;
  ~RestoredOnExit() { startup_restored().set(); }
};

asio::awaitable<void> restore_token_and_state(CommandContext&) {
  RestoredOnExit signal;
  co_return;
}

// Creates the catalogue when no command has yet and takes a handle of its connection.
asio::awaitable<services::SharedConnection> catalogue_connection() {
  auto catalogue = co_await obtain<CatalogueDb>().lock();
  co_return catalogue->connection;
}

}  // namespace

asio::awaitable<void> run_startup_task(CommandContext& context, StartupSettings settings) {
  co_await restore_token_and_state(context);

  auto connection = co_await catalogue_connection();
  utils::print_out("[HTTP] Starting HTTP server...");
  http::ServerSettings server;
  server.page_origin = std::move(settings.page_origin);
  server.ports = std::move(settings.server_ports);
  const auto started = co_await http::start_server(context.runtime, {&context.events, std::move(connection)},
                                                   std::move(server));
  if (started.port)
    utils::print_out("[HTTP] Server started on port " + std::to_string(*started.port));
  else
    utils::print_err("[HTTP] Failed to start server: " + started.error);
}

}  // namespace qk::app
