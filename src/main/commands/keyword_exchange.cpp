#include "main/commands/keyword_exchange.h"

#include "main/command_failure.h"
#include "main/commands/keyword_files.h"
#include "main/state_holders.h"
#include "services/keywords/gemini_response.h"
#include "services/keywords/keyword_http.h"
#include "services/keywords/keyword_request.h"

namespace qk::commands {

asio::awaitable<std::string> stored_service_address() {
  auto user = co_await obtain<UserState>().lock();
  if (!user->serverlessurl) throw CommandFailure("Server URL not configured");
  co_return *user->serverlessurl;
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
                                       services::keyword_request_json(exchange.method, body)};
  const services::KeywordHttpOutcome outcome =
      co_await services::post_keyword_request(std::move(request));
  if (!outcome.replied) throw CommandFailure(outcome.error);
  try {
    co_return services::parse_gemini_response(outcome.body).result;
  } catch (const services::ReplyFormatError& e) {
    throw CommandFailure(std::string("Parse error: ") + e.what());
  }
}

}  // namespace qk::commands
