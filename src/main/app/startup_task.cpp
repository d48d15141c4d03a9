#include "main/app/startup_task.h"

namespace qk::app {

asio::awaitable<void> run_startup_task(CommandContext&) { co_return; }

}  // namespace qk::app
