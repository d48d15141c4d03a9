#pragma once
#include "main/command_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace qk::commands {

// What every file of one batch shares.
struct BatchSettings {
  std::string address;  // the service address after the "https://" rule
  std::string user_id;
  std::string token;
  std::string preinput;
  std::int32_t method = 0;
  std::int32_t enorcn = 0;
};

// Gets keywords for one file of a batch, saves them and books the deduction. Never fails:
// whatever goes wrong becomes the file's element.
asio::awaitable<nlohmann::json> process_single_keyword_optimized(CommandContext& context, const BatchSettings& batch,
                                                                 std::string path);

}  // namespace qk::commands
