#pragma once
#include "http/http_server.h"
#include "main/command_context.h"

#include <asio/awaitable.hpp>

#include <string>

namespace qk::app {

struct StartupSettings {
  // The stored page's origin, the only one whose requests the loopback server serves.
  std::string page_origin;
  std::vector<std::uint16_t> server_ports = http::kServerPorts;
};

// The work that follows the window's creation in the background: spawned once by setup_app,
// nobody waits for it. Restores the stored sign-in token and the saved user state (then sets
// startup_restored()), creates the catalogue and starts the loopback server.
asio::awaitable<void> run_startup_task(CommandContext& context, StartupSettings settings);

// The program's one loader of a stored token, the first step of the start-up task. Under the
// authentication lock: keeps the application handle, probes the credential store and loads a
// stored token, the entry "user_token" first, then the token file (stored_token.h).
asio::awaitable<void> load_token(CommandContext& context);

}  // namespace qk::app
