#include "main/commands/keyword_batch_job.h"

#include "main/commands/keyword_answers.h"
#include "main/commands/keyword_exchange.h"
#include "main/commands/keyword_files.h"
#include "main/commands/keyword_links.h"
#include "main/commands/open_folder_record.h"
#include "services/account/http_client.h"
#include "services/account/json_debug_form.h"
#include "services/editing/debug_text.h"
#include "services/keywords/diagnostic_text.h"
#include "services/keywords/gemini_response.h"
#include "services/keywords/keyword_http.h"

namespace qk::commands {
namespace {

using nlohmann::json;

constexpr std::size_t kBodyShownOnParseError = 500;

void trace(const std::string& text) {
  services::print_line(stderr, "[DEBUG process_single_keyword_optimized] " + text);
}

json error_element(json error) { return json{{"error", std::move(error)}}; }

bool has_keyword_list(const json& result) {
  return result.is_object() && (result.contains("keywords") || result.contains("keywords_cn"));
}

// The keyword result of a reply body, or the element that ends the file.
struct ReadReply {
  json result;
  std::optional<json> element;
};

ReadReply read_reply(const std::string& body) {
  try {
    json result = services::keyword_result_of(services::parse_gemini_response(body).result);
    trace("API call completed");
    trace("result: " + services::account::json_debug_form(result));
    return {std::move(result), std::nullopt};
  } catch (const services::ReplyFormatError& e) {
    trace(std::string("Parse error: ") + e.what() + ", response: " +
          std::string(services::utf8_prefix(body, kBodyShownOnParseError)));
    return {nullptr, error_element(std::string("Parse error: ") + e.what())};
  }
}

// The element of a result that cannot be saved, if any.
std::optional<json> refused(const json& result, std::int32_t method) {
  if (method == services::kMethodPrompt) {
    if (services::is_usable_keyword_result(result)) return std::nullopt;
    return json{{"error", services::kUnusableResultText}, {"result", result}};
  }
  const bool has_keywords = has_keyword_list(result);
  trace(std::string("has_keywords: ") + (has_keywords ? "true" : "false"));
  if (has_keywords) return std::nullopt;
  trace("No keywords in result, treating as failure");
  return json{{"error", "No keywords returned from API"}, {"result", result}};
}

}  // namespace

asio::awaitable<json> process_single_keyword_optimized(CommandContext& context, const BatchSettings& batch,
                                                       std::string path) {
  trace("STARTING for file: " + path);
  // A page loaded again while this runs shows the open folder once this file's result is written.
  const auto folder_change = open_folder_change();
  if (auto failure = co_await write_check_under_lock(path)) co_return write_check_answer(*failure);
  const std::string file_name = services::keyword_file_name(path);

  services::ThumbnailResult thumbnail = co_await thumbnail_under_lock(path);
  if (!thumbnail.image) co_return error_element(thumbnail.failure);

  const services::KeywordMethod* method = services::find_keyword_method(batch.method);
  if (method == nullptr) co_return json("Invalid method");
  const std::string url = batch.address + std::string(method->path);
  trace("api_url: " + url);
  trace("Calling API...");

  json result;
  {
    trace("Sending request to " + url);
    // The reply's body is dropped once its result is read; the request went with its answer.
    const services::KeywordHttpOutcome outcome = co_await services::post_keyword_request(keyword_request(
        *method, url, batch.token, std::move(*thumbnail.image), file_name, batch.preinput, batch.user_id));
    // A reply that could not be read whole (over the size limit) still shows its status line.
    if (!outcome.replied && outcome.status != 0) {
      trace("Response status: " + services::account::status_line(outcome.status));
      trace("Response text error: " + outcome.error);
      co_return error_element(outcome.error);
    }
    // The client reads the whole body before it answers, so a body cut short is a send error.
    if (!outcome.replied) {
      trace("HTTP send error: " + outcome.error);
      co_return error_element(outcome.error);
    }
    trace("Response status: " + services::account::status_line(outcome.status));
    trace("Response text length: " + std::to_string(outcome.body.size()));

    ReadReply reply = read_reply(outcome.body);
    if (reply.element) co_return std::move(*reply.element);
    result = std::move(reply.result);
  }
  if (auto element = refused(result, batch.method)) co_return std::move(*element);

  if (result.is_null()) result = json::object();
  result["method"] = batch.method;
  result["enorcn"] = batch.enorcn;
  json saved;
  try {
    saved = co_await save_keyword_result(context, batch.method, path, result);
  } catch (const SaveRowFailure& e) {
    co_return error_element(e.what());
  }
  if (!save_succeeded(saved)) co_return json{{"error", saved}, {"writefile", saved}};
  co_await start_batch_deduction(context, batch.method, batch.user_id, file_name);
  co_return saved_answer(std::move(result));
}

}  // namespace qk::commands
