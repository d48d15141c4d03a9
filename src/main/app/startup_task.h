#pragma once
#include "main/command_context.h"

#include <asio/awaitable.hpp>

namespace qk::app {

// The work that follows the window's creation in the background: spawned once by setup_app,
// nobody waits for it.
asio::awaitable<void> run_startup_task(CommandContext& context);

}  // namespace qk::app
