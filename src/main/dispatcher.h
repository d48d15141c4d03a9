#pragma once
#include "main/command_call.h"
#include "main/command_context.h"
#include "main/command_table.h"

#include <string>
#include <string_view>

namespace qk {

// Takes one call of the page. Answers true when the name is a command with a body: the call then
// belongs to a new task on the worker pool, which reads the arguments, runs the body and answers.
// Answers false for any other name and leaves the call untouched for the caller to refuse.
// Never blocks and never reads the arguments itself.
bool dispatch_command(CommandContext& context, CommandCall& call);

// The task of one matched call: reads the arguments, runs the body and answers the call. An
// exception escaping the body rejects this call with its text; it does not end the process.
asio::awaitable<void> run_command(CommandContext& context, const CommandSpec& spec, CommandCall call);

// The text with which an unknown command name is refused.
std::string command_not_found_text(std::string_view name);

}  // namespace qk
