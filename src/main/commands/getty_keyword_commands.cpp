/*
 * Runs both Getty keyword commands through one coroutine, with the method number choosing the
 * tracing, the keyword bound and the value stored in the result. Control passes from the user
 * checks and the write check to the request, then to parsing, limiting and saving, and a deduction
 * starts only after a successful save. Expected stops are replies, while an unusable result
 * throws.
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

constexpr std::size_t kResultTextShown = 200;

// Diagnostic lines that only the plain Getty command prints.
struct GettyTrace {
  // Callers build the text even when this is false, so expressions passed to `line` must be valid
  // for both commands.
  bool on;
  void line(const std::string& text) const {
    if (on) services::print_line(stdout, "[DEBUG] " + text);
  }
};

// Keeps an unset flag distinguishable from false in the trace: the forms are Some(true),
// Some(false) and None.
std::string optional_form(const std::optional<bool>& value) {
  return value ? std::string("Some(") + (*value ? "true" : "false") + ")" : "None";
}

// The reply's result as the Getty command reads it, with its lines.
json getty_result_of(const json& reply_result, const GettyTrace& trace) {
  trace.line("get_getty_keywords - response.result type: " + json_debug_form(reply_result));
  // The branch affects only the trace, where a textual result is shortened; `keyword_result_of`
  // below receives either form.
  if (reply_result.is_string())
    trace.line("get_getty_keywords - result is string, parsing: " +
               std::string(services::utf8_prefix(reply_result.get_ref<const std::string&>(), kResultTextShown)));
  else
    trace.line("get_getty_keywords - result is object: " + json_debug_form(reply_result));
  json result = services::keyword_result_of(reply_result);
  trace.line("get_getty_keywords - parsed result: " + json_debug_form(result));
  return result;
}

asio::awaitable<json> getty_keywords(CommandContext& context, const CommandArgs& args, std::int32_t method) {
  const std::string path = args.text("filePath");
  const std::string preinput = args.text("preinput");
  const GettyTrace trace{method == services::kMethodGetty};
  // Must come before the user state is read: a call made during start-up could otherwise find no
  // user id and answer null although a saved one is about to be restored.
  co_await wait_for_restored_state();
  // A page loaded again while this runs shows the open folder once this image's result is written.
  const auto folder_change = open_folder_change();
  trace.line("========== get_getty_keywords START ==========");
  trace.line("get_getty_keywords called with file_path: " + path + ", preinput: " + preinput);

  std::string user_id;
  {
    // The lock covers only these checks. The id is copied out so that the network request does not
    // keep other users of the state waiting. An unset overdue flag counts as not overdue.
    auto user = co_await obtain<UserState>().lock();
    trace.line("get_getty_keywords - user_state.user_id: " + services::debug_optional(user->user_id));
    trace.line("get_getty_keywords - user_state.is_overdue: " + optional_form(user->is_overdue));
    trace.line("get_getty_keywords - user_state.serverlessurl: " + services::debug_optional(user->serverlessurl));
    if (!user->user_id) {
      trace.line("get_getty_keywords - user_id is None, returning null");
      co_return json(nullptr);
    }
    if (user->is_overdue.value_or(false)) {
      trace.line("get_getty_keywords - account is overdue");
      co_return json(kOverdueText);
    }
    user_id = *user->user_id;
  }

  // Done before the request, so an image that fails the check ends here without one being sent.
  if (auto failure = co_await write_check_under_lock(path)) co_return write_check_answer(*failure);

  const std::string address = co_await stored_service_address();

  // The lookup is dereferenced directly, so `method` must be one it knows; the two callers below
  // pass fixed constants.
  const services::KeywordMethod& keyword_method = *services::find_keyword_method(method);
  const std::string url = services::secure_service_address(address) + std::string(keyword_method.path);
  const std::string file_name = services::keyword_file_name(path);
  const KeywordExchange exchange{keyword_method, path, url, user_id, file_name, preinput};
  json result = getty_result_of(co_await fetch_reply_result(exchange), trace);
  if (!services::is_usable_keyword_result(result)) throw CommandFailure(services::kUnusableResultText);

  // The bound is 49 for the plain command and 50 for the enhanced one.
  services::limit_getty_keywords(result, method == services::kMethodGetty ? 49 : 50);
  // Setting a key needs an object: null becomes {}, whereas a string or array would make the next
  // line throw.
  if (result.is_null()) result = json::object();
  result["method"] = method;

  const json reply = co_await save_keyword_result(context, method, path, result);
  // A failed save returns its own reply and starts no deduction. `result` is moved only in the
  // last line, since the save still needs it.
  if (!save_succeeded(reply)) co_return reply;
  co_await start_deduction(context, method, user_id, file_name);
  co_return saved_answer(std::move(result));
}

}  // namespace

// Not a coroutine itself: it hands on the inner awaitable, so `context` and `args` must outlive
// the awaiting of it.
asio::awaitable<json> get_getty_keywords(CommandContext& context, const CommandArgs& args) {
  return getty_keywords(context, args, services::kMethodGetty);
}

asio::awaitable<json> get_getty_enhanced_keywords(CommandContext& context, const CommandArgs& args) {
  return getty_keywords(context, args, services::kMethodGettyEnhanced);
}

}  // namespace qk::commands
