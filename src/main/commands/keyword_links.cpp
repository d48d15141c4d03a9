/*
 * Connects the keyword commands to the start-up signal, the image save and the account deductions.
 * The deduction functions copy the web-service client out of its holder and hand that copy to a
 * background task, so the holder's lock is not kept during the request.
 */
#include "main/commands/keyword_links.h"

#include "main/commands/editing_context.h"
#include "main/startup_signal.h"
#include "main/state_holders.h"
#include "services/account/deductions.h"
#include "services/catalogue/sqlite_statement.h"
#include "services/editing/save_result.h"

namespace qk::commands {

asio::awaitable<void> wait_for_restored_state() { co_await startup_restored().wait(); }

asio::awaitable<nlohmann::json> save_keyword_result(CommandContext& context, std::int32_t method,
                                                    const std::string& path, const nlohmann::json& result) {
  // The database error is rethrown as `SaveRowFailure`, which lets the batch job turn it into that
  // file's element; the single command leaves it uncaught.
  try {
    co_return co_await services::save_single_image_body(editing_context(context), method, path, result);
  } catch (const services::DatabaseError& e) {
    throw SaveRowFailure(e.what());
  }
}

namespace {

// The lock lasts only until the copy is made, as it is released when this coroutine ends.
asio::awaitable<services::account::ApiClient> client_copy() {
  auto client = co_await obtain<ApiClient>().lock();
  co_return *client;
}

}  // namespace

asio::awaitable<void> start_deduction(CommandContext& context, std::int32_t method, std::string user_id,
                                      std::string file_name) {
  // A method without a deduction books nothing and is not an error.
  const auto deduction = services::account::deduction_for_method(method);
  if (!deduction) co_return;
  services::account::spawn_deduction(context.runtime, co_await client_copy(), *deduction, std::move(user_id),
                                     std::move(file_name));
}

asio::awaitable<void> start_batch_deduction(CommandContext& context, std::int32_t method, std::string user_id,
                                            std::string file_name) {
  // The method goes through unmapped here, unlike the single-image path, which looks up its
  // deduction first.
  services::account::spawn_batch_deduction(context.runtime, co_await client_copy(), method, std::move(user_id),
                                           std::move(file_name));
}

}  // namespace qk::commands
