/*
 * Books deductions with the account service, one request each, in the order they were made. The
 * two spawn functions first fix everything the request needs on the caller's side (client,
 * authorization, names, place in line) and only then start a task. That task runs queued_send,
 * which waits for the turn, calls send_deduction and passes the line on whether or not the sending
 * worked. Failures end as printed text, since nobody waits for the task.
 */
#include "services/account/deductions.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <iostream>

namespace qk::services::account {
namespace {

struct DeductionRoute {
  const char* name;
  const char* path;
};

// Indexed by the numeric value of Deduction, so the rows keep the order of the enum:
// getty_enhanced = 4 is the fifth row. A new enumerator needs its row at the same position.
constexpr DeductionRoute kRoutes[] = {
    {"deduct_normal", "/api/client_insertdeductions"},
    {"deduct_getty", "/api/client_insertdeductions_getty"},
    {"deduct_prompt", "/api/client_insertdeductions_prompt"},
    {"deduct_normal_enhanced", "/api/client_insertNormalEnhancedDeductions"},
    {"deduct_getty_enhanced", "/api/client_insertdeductions_getty_enhanced"},
};

const DeductionRoute& route_of(Deduction deduction) { return kRoutes[static_cast<int>(deduction)]; }

// Everything a deduction carries, fixed at the moment it is made.
struct MadeDeduction {
  // A copy of the handles, which keeps the HTTP client and the queue alive until the task is done,
  // even if the holder's client is replaced meanwhile.
  ApiClient client;
  Deduction deduction;
  std::optional<std::string> authorization;
  std::string user_id;
  std::string file_name;
  DeductionQueue::Place place;
};

// Runs synchronously in the caller. The authorization and the place are both taken from the client
// before it is moved into the result; after the move its handles would be null.
MadeDeduction make_deduction(ApiClient client, Deduction deduction, std::string user_id, std::string file_name) {
  auto authorization = authorization_now(client);
  auto place = client.deduction_queue->enter();
  return MadeDeduction{std::move(client), deduction, std::move(authorization), std::move(user_id),
                       std::move(file_name), std::move(place)};
}

// Sends once its turn has come; answers the failure text, or nothing on success.
asio::awaitable<std::optional<std::string>> queued_send(runtime::Runtime& runtime, MadeDeduction& made,
                                                        const std::function<void()>& on_turn = {}) {
  // Nothing is sent, and on_turn is not called, until the places ahead have ended.
  co_await made.place.turn();
  if (on_turn) on_turn();
  std::optional<std::string> failure;
  try {
    co_await send_deduction(runtime, made.client, made.deduction, made.authorization, made.user_id, made.file_name);
  } catch (const std::exception& e) {
    std::cerr << "[ERROR] " << route_of(made.deduction).name << " failed: " << e.what() << std::endl;
    failure = e.what();
  }
  // Reached after success and failure alike, so one failed request does not hold up the line.
  // Ending here, rather than when the task is destroyed, lets the next deduction start before the
  // caller prints its result.
  made.place.end();
  co_return failure;
}

}  // namespace

std::optional<Deduction> deduction_for_method(std::int32_t method) {
  // Keeps the cast within the enum and so within kRoutes: 4 gives getty_enhanced, while 5 or -1
  // would index outside the table.
  if (method < 0 || method > 4) return std::nullopt;
  return static_cast<Deduction>(method);
}

const char* deduction_name(Deduction deduction) { return route_of(deduction).name; }
const char* deduction_path(Deduction deduction) { return route_of(deduction).path; }

std::string deduction_body(const std::string& user_id, const std::string& file_name) {
  const nlohmann::json body = {{"userid", user_id}, {"filename", file_name}};
  // File names may hold bytes that are not UTF-8, on which a plain dump() throws; with replace,
  // such bytes become U+FFFD and the deduction is still sent.
  return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

asio::awaitable<void> send_deduction(runtime::Runtime& runtime, const ApiClient& client, Deduction deduction,
                                     const std::optional<std::string>& authorization, const std::string& user_id,
                                     const std::string& file_name) {
  const std::string tag = std::string("[DEBUG ") + deduction_name(deduction) + "] ";
  HttpRequest request;
  request.method = "POST";
  request.url = client.base_url + deduction_path(deduction);
  if (authorization) request.headers.emplace_back("Authorization", *authorization);
  std::cerr << tag << "Sending request to: " << request.url << "\n"
            << tag << "userid: " << user_id << ", filename: " << file_name << std::endl;
  request.headers.emplace_back("Content-Type", "application/json");
  request.body = deduction_body(user_id, file_name);
  // Only the status decides the result, so the body is dropped as it arrives and reply.body stays
  // empty.
  request.read_body = false;
  const HttpReply reply = co_await client.client->send_async(runtime, std::move(request));
  std::cerr << tag << "Response status: " << status_line(reply.status) << std::endl;
  // Redirects are not followed by the HTTP client, so a 302 arrives here as it is and counts as a
  // failure, like a 404 or a 500.
  if (reply.status < 200 || reply.status > 299)
    throw HttpError(HttpError::Kind::transfer, "the service answered " + status_line(reply.status));
}

void spawn_deduction(runtime::Runtime& runtime, ApiClient client, Deduction deduction, std::string user_id,
                     std::string file_name) {
  // Made before spawn, so the order of calls decides the order of sending. The shared pointer
  // keeps the closure copyable, which a move-only Place held directly would not.
  auto made = std::make_shared<MadeDeduction>(
      make_deduction(std::move(client), deduction, std::move(user_id), std::move(file_name)));
  // The runtime is captured by reference and has to outlive the task.
  runtime.spawn([&runtime, made]() -> asio::awaitable<void> {
    const bool normal = made->deduction == Deduction::normal;
    if (normal)
      std::cout << "[DEBUG] Background: starting deductions for user: " << made->user_id
                << ", file: " << made->file_name << std::endl;
    const auto failure = co_await queued_send(runtime, *made);
    if (!normal) co_return;
    if (failure)
      std::cout << "[DEBUG] Background: deductions failed: " << *failure << std::endl;
    else
      std::cout << "[DEBUG] Background: deductions inserted successfully" << std::endl;
  });
}

void spawn_batch_deduction(runtime::Runtime& runtime, ApiClient client, std::int32_t method, std::string user_id,
                           std::string file_name) {
  const auto deduction = deduction_for_method(method);
  if (!deduction) {
    // An unknown code takes no place in line, so it neither waits for deductions nor delays them;
    // the task only prints its line.
    runtime.spawn([method, user_id = std::move(user_id), file_name = std::move(file_name)]() -> asio::awaitable<void> {
      std::cout << "[DEBUG] Batch deduct: method=" << method << ", user=" << user_id << ", file=" << file_name
                << std::endl;
      co_return;
    });
    return;
  }
  auto made = std::make_shared<MadeDeduction>(
      make_deduction(std::move(client), *deduction, std::move(user_id), std::move(file_name)));
  runtime.spawn([&runtime, method, made]() -> asio::awaitable<void> {
    // Passed as on_turn, so the line appears when this file's turn comes, not when it was booked,
    // and the batch's lines follow the sending order.
    const auto announce = [&] {
      std::cout << "[DEBUG] Batch deduct: method=" << method << ", user=" << made->user_id
                << ", file=" << made->file_name << std::endl;
    };
    const auto failure = co_await queued_send(runtime, *made, announce);
    if (failure)
      std::cout << "[DEBUG] Batch " << deduction_name(made->deduction) << " error: " << *failure << std::endl;
    else
      std::cout << "[DEBUG] Batch " << deduction_name(made->deduction) << " success" << std::endl;
  });
}

}  // namespace qk::services::account
