/*
 * Runs keyword generation over a list of images with one set of settings. The arguments, the
 * user's id and service address, and the token are copied into a `BatchSettings`, with each state
 * lock held only while its values are read; `run_file_batch` then calls the job for each path. An
 * overdue account or a missing token ends the command early with a one-element array, however many
 * paths were given, while a missing user id or address throws.
 */
#include "main/command_failure.h"
#include "main/commands/keyword_answers.h"
#include "main/commands/keyword_batch_job.h"
#include "main/commands/keyword_batch_run.h"
#include "main/commands/keyword_commands.h"
#include "main/commands/keyword_links.h"
#include "main/state_holders.h"
#include "services/editing/debug_text.h"
#include "services/keywords/diagnostic_text.h"
#include "services/keywords/keyword_request.h"

namespace qk::commands {

using nlohmann::json;

asio::awaitable<json> batch_process_keywords(CommandContext& context, const CommandArgs& args) {
  std::vector<std::string> paths = args.texts("filePaths");
  auto batch = std::make_shared<BatchSettings>();
  batch->method = args.integer("method");
  batch->enorcn = args.integer("enorcn");
  batch->preinput = args.text("preinput");
  // Without this wait, a call made early in start-up could find the user state and token not yet
  // restored.
  co_await wait_for_restored_state();
  const std::string tag = "[DEBUG batch_process_keywords] ";
  services::print_line(stderr, tag + "STARTING - files: " + std::to_string(paths.size()) +
                           ", method: " + std::to_string(batch->method));
  {
    auto user = co_await obtain<UserState>().lock();
    services::print_line(stderr, tag + "Got user_state lock");
    if (user->is_overdue.value_or(false)) co_return json::array({kOverdueText});
    if (!user->user_id) throw CommandFailure("User not logged in");
    if (!user->serverlessurl) throw CommandFailure("Server URL not configured");
    batch->user_id = *user->user_id;
    batch->address = services::secure_service_address(*user->serverlessurl);
    services::print_line(stderr, tag + "user_id: " + batch->user_id + ", serverlessurl: " + *user->serverlessurl);
  }
  {
    auto auth = co_await obtain<AuthService>().lock();
    if (!auth->token) co_return json::array({"No token found"});
    batch->token = *auth->token;
  }

  // The job owns a share of the settings, so they outlive the per-file coroutines, which hold only
  // a reference to them.
  auto job = [&context, batch](const std::string& path) {
    return process_single_keyword_optimized(context, *batch, path);
  };
  json answer = co_await run_file_batch(context.runtime, context.events, std::move(paths), job);
  services::print_line(stdout, tag + "Completed batch processing, total results: " + std::to_string(answer.size()));
  co_return answer;
}

}  // namespace qk::commands
