#include "main/commands/keyword_exchange.h"

#include "main/command_failure.h"
#include "main/commands/keyword_files.h"
#include "main/commands/keyword_links.h"
#include "main/state_holders.h"
#include "services/keywords/gemini_response.h"
#include "services/keywords/keyword_request.h"

namespace qk::commands {

asio::awaitable<services::KeywordHttpOutcome> post_keyword(runtime::Runtime& runtime,
                                                           services::KeywordHttpRequest request) {
  const services::KeywordTlsSettings tls = keyword_tls_settings();
  auto send = [&request, &tls] { return services::post_keyword_request(request, tls); };
  co_return co_await runtime.run_blocking(send);
}

asio::awaitable<nlohmann::json> fetch_reply_result(CommandContext& context, const KeywordExchange& exchange) {
  services::ThumbnailResult thumbnail = co_await thumbnail_under_lock(context.runtime, exchange.image_path);
  if (!thumbnail.image) throw CommandFailure(thumbnail.failure);

  std::optional<std::string> token;
  {
    auto auth = co_await obtain<AuthService>().lock();
    token = auth->token;
  }
  if (!token) throw CommandFailure("No token found");

  const services::KeywordRequestBody body{std::move(thumbnail.image->base64), exchange.file_name,
                                          thumbnail.image->media_type, exchange.preinput, exchange.user_id};
  services::KeywordHttpRequest request{exchange.url, std::move(*token),
                                       services::keyword_request_json(exchange.method, body), false};
  const services::KeywordHttpOutcome outcome = co_await post_keyword(context.runtime, std::move(request));
  if (outcome.stage != services::KeywordHttpOutcome::Stage::replied) throw CommandFailure(outcome.error);
  try {
    co_return services::parse_gemini_response(outcome.body).result;
  } catch (const services::ReplyFormatError& e) {
    throw CommandFailure(std::string("Parse error: ") + e.what());
  }
}

}  // namespace qk::commands
