#pragma once
#include "main/command_context.h"
#include "platform/gtk/shell.h"

namespace qk::app {

// Runs once when the event loop starts, after the window exists: installs an empty
// application-wide menu and starts the start-up task in the background.
void setup_app(platform::gtk::Shell& app, CommandContext& context);

}  // namespace qk::app
