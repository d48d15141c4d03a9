#pragma once
#include "runtime/runtime.h"
#include "services/account/api_client.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace qk::services::account {

// One deduction request a keyword method books per image written.
enum class Deduction { normal = 0, getty = 1, prompt = 2, normal_enhanced = 3, getty_enhanced = 4 };

// The deduction of a method code 0..4; nothing for other codes.
std::optional<Deduction> deduction_for_method(std::int32_t method);
const char* deduction_name(Deduction deduction);  // "deduct_normal", ...
const char* deduction_path(Deduction deduction);  // "/api/client_insertdeductions", ...

// The request body: {"filename":...,"userid":...}, compact, keys in byte order.
std::string deduction_body(const std::string& user_id, const std::string& file_name);

// Sends one deduction through `client` (copied from the holder) with the given authorization
// value (none: no header) and waits for the reply, without taking any lock. Prints the request
// and status lines on standard error. A reply with a status other than 2xx, or no reply,
// throws HttpError with the reason.
asio::awaitable<void> send_deduction(runtime::Runtime& runtime, const ApiClient& client, Deduction deduction,
                                     const std::optional<std::string>& authorization, const std::string& user_id,
                                     const std::string& file_name);

// Books the deduction of a single-image keyword command in the background and returns at once.
// Before returning it takes the deduction's place in the client's deduction queue and copies
// the authorization value of this moment, so deductions go one at a time, in the order they
// were made, each with the token of the user who made it, whatever a later sign-out or sign-in
// changes. The task then waits its turn, sends, and reports a failure on standard error.
void spawn_deduction(runtime::Runtime& runtime, ApiClient client, Deduction deduction, std::string user_id,
                     std::string file_name);

// The same for one file of a batch run, by method code; a code other than 0..4 books nothing.
void spawn_batch_deduction(runtime::Runtime& runtime, ApiClient client, std::int32_t method, std::string user_id,
                           std::string file_name);

}  // namespace qk::services::account
