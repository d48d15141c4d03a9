#pragma once
#include "main/command_context.h"
#include "services/keywords/keyword_method.h"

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

// Thumbnail, token, request and reply: answers the reply's `result` as the service sent it.
// Throws CommandFailure with the texts of the failed step.
asio::awaitable<nlohmann::json> fetch_reply_result(CommandContext& context, const KeywordExchange& exchange);

}  // namespace qk::commands
