/*
 * Produces keywords for one image with the normal and the enhanced normal method, which share a
 * single coroutine and differ in the method number and in whether diagnostics are printed. The
 * path runs from account checks and the write check through the service request, normalisation and
 * save to the answer, and the deduction is booked last. An overdue account, an unwritable image or
 * a failed write is returned as an ordinary answer, while a missing login, a failed request or an
 * unusable result throws.
 */
#include "main/command_failure.h"
#include "main/commands/keyword_answers.h"
#include "main/commands/keyword_commands.h"
#include "main/commands/keyword_exchange.h"
#include "main/commands/keyword_files.h"
#include "main/commands/keyword_links.h"
#include "main/commands/open_folder_record.h"
#include "main/state_holders.h"
#include "services/account/json_debug_form.h"
#include "services/editing/debug_text.h"
#include "services/keywords/diagnostic_text.h"
#include "services/keywords/gemini_response.h"
#include "services/keywords/keyword_normalisation.h"
#include "services/keywords/keyword_request.h"

namespace qk::commands {
namespace {

using nlohmann::json;
using services::account::json_debug_form;

// Diagnostic lines that only the plain normal command prints.
struct NormalTrace {
  // Set from the method number, so the enhanced command runs the same code without these lines.
  bool on;
  void line(const std::string& text) const {
    if (on) services::print_line(stdout, "[DEBUG] " + text);
  }
};

// Lists the keys for the trace. The length test places the commas: `names` is just "[" at the
// first key, so only later keys get a separator.
std::string member_names(const json& object) {
  std::string names = "[";
  for (const auto& [key, value] : object.items()) {
    if (names.size() > 1) names += ", ";
    names += services::debug_quoted(key);
  }
  return names + "]";
}

// The language-neutral members the page reads, taken from the English ones when still absent.
void complete_from_english(json& answer) {
  // A neutral member that is already present is kept, even if it is empty; with only `title_en`
  // set to "Sea", `title` becomes "Sea" as well.
  for (const auto& [neutral, english] : {std::pair{"title", "title_en"}, std::pair{"keywords", "keywords_en"},
                                         std::pair{"description", "description_en"}})
    if (!answer.contains(neutral) && answer.contains(english)) answer[neutral] = answer[english];
}

asio::awaitable<json> normal_keywords(CommandContext& context, const CommandArgs& args, std::int32_t method) {
  const std::string path = args.text("filePath");
  const std::int32_t enorcn = args.integer("enorcn");
  const std::string preinput = args.text("preinput");
  const NormalTrace trace{method == services::kMethodNormal};
  // Must come before the user state is read, or an early call could report a missing login that is
  // merely not restored yet.
  co_await wait_for_restored_state();
  // A page loaded again while this runs shows the open folder once this image's result is written.
  const auto folder_change = open_folder_change();
  trace.line("========== get_normal_keywords START ==========");
  trace.line("get_normal_keywords called with filePath: " + path + ", enorcn: " + std::to_string(enorcn));

  std::string user_id;
  std::string address;
  {
    auto user = co_await obtain<UserState>().lock();
    // Tested before the id and address, so an overdue account gets this text even when those are
    // missing. An unset flag counts as not overdue.
    if (user->is_overdue.value_or(false)) co_return json(kOverdueText);
    if (!user->user_id) throw CommandFailure("User not logged in");
    if (!user->serverlessurl) throw CommandFailure("Server URL not configured");
    user_id = *user->user_id;
    address = *user->serverlessurl;
    trace.line("get_normal_keywords - user_id: " + user_id + ", serverlessurl: " + address);
  }

  // Done before the request, so the service is not asked for keywords that could not be written to
  // the image.
  if (auto failure = co_await write_check_under_lock(path)) co_return write_check_answer(*failure);

  // The pointer is dereferenced unchecked because `method` comes from the two commands below and
  // not from the page; the lookup must therefore keep knowing both constants.
  const services::KeywordMethod& keyword_method = *services::find_keyword_method(method);
  const std::string url = services::secure_service_address(address) + std::string(keyword_method.path);
  trace.line("get_normal_keywords - api_url: " + url);
  const std::string file_name = services::keyword_file_name(path);
  const KeywordExchange exchange{keyword_method, path, url, user_id, file_name, preinput};
  json result = services::keyword_result_of(co_await fetch_reply_result(exchange));
  trace.line("API response result: " + json_debug_form(result));
  // Stops an unusable result before it can reach the image or the catalogue.
  if (!services::is_usable_keyword_result(result)) throw CommandFailure(services::kUnusableResultText);

  // Works in place and ahead of the save, so the image, its row and the answer are all made from
  // the same normalised result.
  services::normalize_keyword_result(result, enorcn, method);
  trace.line("Calling save_single_image with result: " + json_debug_form(result));
  const json reply = co_await save_keyword_result(context, method, path, result);
  trace.line("save_single_image returned: " + json_debug_form(reply));
  if (!save_succeeded(reply)) {
    trace.line("Write file failed, returning: " + json_debug_form(reply));
    // The save's own reply goes back unchanged, and returning here means that no deduction is
    // booked.
    co_return reply;
  }
  trace.line("Write file success, returning result immediately");
  json answer = saved_answer(std::move(result));
  // Runs after the save, so the members added here appear in the answer but were not part of the
  // result that was saved.
  complete_from_english(answer);
  trace.line("Returning success result with keys: " + member_names(answer));
  trace.line("Full success_result: " + json_debug_form(answer));
  // Reached only after a successful save; it waits for the client copy, not for the deduction
  // itself.
  co_await start_deduction(context, method, user_id, file_name);
  co_return answer;
}

}  // namespace

// Not a coroutine itself: it returns the awaitable of `normal_keywords`, which reads `args` only
// once awaited, so `context` and `args` must stay valid until that finishes.
asio::awaitable<json> get_normal_keywords(CommandContext& context, const CommandArgs& args) {
  return normal_keywords(context, args, services::kMethodNormal);
}

asio::awaitable<json> get_normal_enhanced_keywords(CommandContext& context, const CommandArgs& args) {
  return normal_keywords(context, args, services::kMethodNormalEnhanced);
}

}  // namespace qk::commands
