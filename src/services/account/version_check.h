#pragma once
#include "runtime/runtime.h"
#include "services/account/api_client.h"

#include <asio/awaitable.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qk::services::account {

// The latest client version the account service names; the program's own version when the
// request fails or the reply does not name one. Never fails, prints nothing.
asio::awaitable<std::string> latest_client_version(runtime::Runtime& runtime, const ApiClient& client);

// The numbers of a version text split at ".": pieces that are not unsigned 32-bit decimal
// numbers (optional "+", digits only) are dropped.
std::vector<std::uint32_t> version_parts(std::string_view version);

// Whether `latest` is newer than `own`: the first differing number over the shorter list
// decides; equal texts and equal prefixes are not newer.
bool is_newer_version(const std::string& latest, const std::string& own);

}  // namespace qk::services::account
