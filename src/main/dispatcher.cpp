/*
 * Finds a command by name, starts a task for the call and turns the outcome of its body into a
 * resolve or a reject. Arguments that cannot be read are rejected before the body starts.
 */
#include "main/dispatcher.h"

#include "main/command_table.h"

#include <exception>

namespace qk {
asio::awaitable<void> run_command(CommandContext& context, const CommandSpec& spec, CommandCall call) {
  std::string error;
  auto args = read_command_args(spec.name, spec.args, std::move(call.args), error);
  if (!args) {
    call.responder->reject(error);
    co_return;
  }
  // A failure of the body rejects this call only; the process and other calls go on.
  std::string failure;
  try {
    nlohmann::json value = co_await spec.body(context, *args);
    call.responder->resolve(value);
    co_return;
  } catch (const std::exception& e) {
    // Copied because the exception may be gone once its handler ends, and reject is called after
    // that.
    failure = e.what();
  } catch (...) {
    failure = "Command " + std::string(spec.name) + " failed";
  }
  call.responder->reject(failure);
}

bool dispatch_command(CommandContext& context, CommandCall& call) {
  const CommandSpec* spec = find_command(call.name);
  if (spec == nullptr || spec->body == nullptr) return false;
  // The task holds context and the spec by reference, so both must outlive it; the call itself is
  // moved in.
  context.runtime.spawn(run_command(context, *spec, std::move(call)));
  return true;
}

std::string command_not_found_text(std::string_view name) {
  std::string text = "Command ";
  text.append(name).append(" not found");
  return text;
}

}  // namespace qk
