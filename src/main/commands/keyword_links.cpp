#include "main/commands/keyword_links.h"

#include "main/startup_signal.h"
#include "main/state_holders.h"
#include "services/account/deductions.h"

namespace qk::commands {

asio::awaitable<void> wait_for_restored_state() { co_await startup_restored().wait(); }

// Interim: replaced by the save and the deductions once they land.

asio::awaitable<nlohmann::json> save_keyword_result(CommandContext&, std::int32_t, const std::string&,
                                                    const nlohmann::json&) {
  throw SaveRowFailure("save not available");
  co_return nullptr;
}

namespace {

asio::awaitable<services::account::ApiClient> client_copy() {
  auto client = co_await obtain<ApiClient>().lock();
  co_return *client;
}

}  // namespace

asio::awaitable<void> start_deduction(CommandContext& context, std::int32_t method, std::string user_id,
                                      std::string file_name) {
  const auto deduction = services::account::deduction_for_method(method);
  if (!deduction) co_return;
  services::account::spawn_deduction(context.runtime, co_await client_copy(), *deduction, std::move(user_id),
                                     std::move(file_name));
}

asio::awaitable<void> start_batch_deduction(CommandContext& context, std::int32_t method, std::string user_id,
                                            std::string file_name) {
  services::account::spawn_batch_deduction(context.runtime, co_await client_copy(), method, std::move(user_id),
                                           std::move(file_name));
}

}  // namespace qk::commands
