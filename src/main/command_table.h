#pragma once
#include "main/command_args.h"
#include "main/command_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <span>
#include <string_view>

namespace qk {

// A command's body: answers a JSON value, or throws CommandFailure with the rejection text.
using CommandBody = asio::awaitable<nlohmann::json> (*)(CommandContext&, const CommandArgs&);

struct CommandSpec {
  std::string_view name;
  std::span<const ArgSpec> args;
  CommandBody body;  // null while the command has no body in this build
};

// The page's command surface: every name the back end knows, with its arguments in reading order.
std::span<const CommandSpec> command_table();

// Exact, whole-name, case-sensitive lookup; null when no command has that name.
const CommandSpec* find_command(std::string_view name);

}  // namespace qk
