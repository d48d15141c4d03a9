/*
 * Carries out one image's exchange with the keyword service, from thumbnail to parsed reply.
 * `fetch_reply_result` makes the thumbnail, copies the token, sends the request built by
 * `keyword_request` and parses the body, turning a failure reported by any of these steps into a
 * `CommandFailure`. State locks are released before the request goes out, so a slow reply does not
 * block other users of the state.
 */
#include "main/commands/keyword_exchange.h"

#include "main/command_failure.h"
#include "main/commands/keyword_files.h"
#include "main/state_holders.h"
#include "services/keywords/gemini_response.h"
#include "services/keywords/keyword_http.h"

namespace qk::commands {

asio::awaitable<std::string> stored_service_address() {
  auto user = co_await obtain<UserState>().lock();
  if (!user->serverlessurl) throw CommandFailure("Server URL not configured");
  co_return *user->serverlessurl;
}

services::KeywordHttpRequest keyword_request(const services::KeywordMethod& method, std::string url, std::string token,
                                             services::Base64Image image, std::string file_name,
                                             std::string preinput, std::string user_id) {
  const services::KeywordRequestBody body{std::move(image.base64), std::move(file_name), std::move(image.media_type),
                                          std::move(preinput), std::move(user_id)};
  return {std::move(url), std::move(token), services::keyword_request_json(method, body)};
}

asio::awaitable<nlohmann::json> fetch_reply_result(const KeywordExchange& exchange) {
  services::ThumbnailResult thumbnail = co_await thumbnail_under_lock(exchange.image_path);
  if (!thumbnail.image) throw CommandFailure(thumbnail.failure);

  // Declared outside the block so that the copy outlives the lock.
  std::optional<std::string> token;
  {
    auto auth = co_await obtain<AuthService>().lock();
    token = auth->token;
  }
  // Checked after the thumbnail, so an unreadable image is reported ahead of a missing token.
  if (!token) throw CommandFailure("No token found");

  const services::KeywordHttpOutcome outcome = co_await services::post_keyword_request(
      keyword_request(exchange.method, exchange.url, std::move(*token), std::move(*thumbnail.image), exchange.file_name,
                      exchange.preinput, exchange.user_id));
  if (!outcome.replied) throw CommandFailure(outcome.error);
  try {
    co_return services::parse_gemini_response(outcome.body).result;
  } catch (const services::ReplyFormatError& e) {
    throw CommandFailure(std::string("Parse error: ") + e.what());
  }
}

}  // namespace qk::commands
