#pragma once
#include "main/command_context.h"
#include "services/files/file_service.h"
#include "services/keywords/keyword_method.h"
#include "services/keywords/keyword_request.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <string>

namespace qk::commands {

// One image's exchange for a single keyword command.
struct KeywordExchange {
  const services::KeywordMethod& method;
  std::string image_path;
  std::string url;        // service address with the method's path
  std::string user_id;
  std::string file_name;
  std::string preinput;
};

// The user's keyword-service address as stored, taken under the user-state lock; throws
// CommandFailure "Server URL not configured" when there is none.
asio::awaitable<std::string> stored_service_address();

// The POST of one image's keyword request. The thumbnail's base64 moves into the request's
// JSON text, which is then its only copy: it lives as long as the request is in flight.
services::KeywordHttpRequest keyword_request(const services::KeywordMethod& method, std::string url, std::string token,
                                             services::Base64Image image, std::string file_name,
                                             std::string preinput, std::string user_id);

// Thumbnail, token, request and reply: answers the reply's `result` as the service sent it.
// Throws CommandFailure with the texts of the failed step.
asio::awaitable<nlohmann::json> fetch_reply_result(const KeywordExchange& exchange);

}  // namespace qk::commands
