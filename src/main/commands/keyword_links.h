#pragma once
#include "main/command_context.h"

#include <asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace qk::commands {

// What the keyword paths use of the rest of the program: the start-up signal, the save of a
// result and the deductions.

// Resumes once the start-up task has restored the token and the saved user state.
asio::awaitable<void> wait_for_restored_state();

// Thrown by save_keyword_result when the image was written but its catalogue row was not.
class SaveRowFailure : public std::runtime_error {
 public:
  explicit SaveRowFailure(const std::string& text) : std::runtime_error(text) {}
};

// Writes a keyword result into the image and its catalogue row; answers the save's reply
// ({"writefile": "success"} or {"writefile": "error: ..."}); throws SaveRowFailure.
asio::awaitable<nlohmann::json> save_keyword_result(CommandContext& context, std::int32_t method,
                                                    const std::string& path, const nlohmann::json& result);

// Books the deduction of one image in the background, as a single keyword command does. Waits
// only to copy the web-service client out of its holder, never for the request.
asio::awaitable<void> start_deduction(CommandContext& context, std::int32_t method, std::string user_id,
                                      std::string file_name);
// The same for one file of a batch run.
asio::awaitable<void> start_batch_deduction(CommandContext& context, std::int32_t method, std::string user_id,
                                            std::string file_name);

}  // namespace qk::commands
