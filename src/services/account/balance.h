#pragma once
#include "runtime/runtime.h"
#include "services/account/api_client.h"
#include "services/account/replies.h"

#include <asio/awaitable.hpp>

#include <string>

namespace qk::services::account {

// Asks the account service for the balance through `client` (a copy taken under the holder's
// lock; no lock is held while it waits). Prints its lines on standard error. Throws
// AccountError ("No data in response", the envelope's message, "Failed to parse response: ...")
// or HttpError when no reply came.
asio::awaitable<BalanceData> get_balance_request(runtime::Runtime& runtime, const ApiClient& client);

// The keyword-service address of a balance record: serverlessurl_for_version, else
// serverlessurl (the first that is not blank), trimmed and without grave accents at its ends;
// empty when neither has one.
std::string select_service_url(const BalanceData& data);

}  // namespace qk::services::account
