/*
 * Fetches prompt keywords for one image and stores them: it checks the user and the file, sends
 * the request, stamps the result with its flags and saves it, then starts the deduction. The
 * checks before the request end the command early with an answer of their own, while an unusable
 * result throws and so rejects the call.
 */
#include "main/command_failure.h"
#include "main/commands/keyword_answers.h"
#include "main/commands/keyword_commands.h"
#include "main/commands/keyword_exchange.h"
#include "main/commands/keyword_files.h"
#include "main/commands/keyword_links.h"
#include "main/commands/open_folder_record.h"
#include "main/state_holders.h"
#include "services/keywords/gemini_response.h"
#include "services/keywords/keyword_request.h"

namespace qk::commands {

using nlohmann::json;

asio::awaitable<json> get_prompt_keywords(CommandContext& context, const CommandArgs& args) {
  const std::string path = args.text("filePath");
  co_await wait_for_restored_state();
  // A page loaded again while this runs shows the open folder once this image's result is written.
  const auto folder_change = open_folder_change();

  std::string user_id;
  {
    // The scope gives the user lock back before the file check and the network exchange, which
    // work with the copied id.
    auto user = co_await obtain<UserState>().lock();
    if (!user->user_id) co_return json(nullptr);
    if (user->is_overdue.value_or(false)) co_return json(kOverdueText);
    user_id = *user->user_id;
  }

  if (auto failure = co_await write_check_under_lock(path)) co_return write_check_answer(*failure);

  const std::string address = co_await stored_service_address();

  const services::KeywordMethod& method = *services::find_keyword_method(services::kMethodPrompt);
  const std::string url = services::secure_service_address(address) + std::string(method.path);
  const std::string file_name = services::keyword_file_name(path);
  const KeywordExchange exchange{method, path, url, user_id, file_name, ""};
  json result = services::keyword_result_of(co_await fetch_reply_result(exchange));
  if (!services::is_usable_keyword_result(result)) throw CommandFailure(services::kUnusableResultText);

  if (result.is_null()) result = json::object();
  // Fields of the same name in the reply are overwritten, so the saved result carries the method
  // requested here.
  result["iskeywords"] = 0;
  result["isgetty"] = 0;
  result["enorcn"] = 0;
  result["isdone"] = 1;
  result["method"] = method.code;

  const json reply = co_await save_keyword_result(context, method.code, path, result);
  // A failed save is answered with its own reply, and no deduction starts for a result that was
  // not stored.
  if (!save_succeeded(reply)) co_return reply;
  co_await start_deduction(context, method.code, user_id, file_name);
  co_return saved_answer(std::move(result));
}

}  // namespace qk::commands
