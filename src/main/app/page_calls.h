#pragma once
#include "main/command_context.h"
#include "platform/gtk/page_reply.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace qk::app {

// Hands one call of the page to the dispatcher; a name it does not handle is refused with
// "Command <name> not found".
void route_page_call(CommandContext& context, std::string command, nlohmann::json args,
                     std::unique_ptr<platform::gtk::PageReply> reply);

}  // namespace qk::app
