#include "main/commands/keyword_links.h"

#include "main/startup_signal.h"

namespace qk::commands {

asio::awaitable<void> wait_for_restored_state() { co_await startup_restored().wait(); }

// Interim: replaced by the save and the deductions once they land.

asio::awaitable<nlohmann::json> save_keyword_result(CommandContext&, std::int32_t, const std::string&,
                                                    const nlohmann::json&) {
  throw SaveRowFailure("save not available");
  co_return nullptr;
}

void start_deduction(CommandContext&, std::int32_t, std::string, std::string) {}
void start_batch_deduction(CommandContext&, std::int32_t, std::string, std::string) {}

}  // namespace qk::commands
