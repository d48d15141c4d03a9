/*
 * Asks the account service for the newest client version and decides whether one version text is
 * newer than another. A failed request or an unusable reply turns into the program's own version,
 * which is_newer_version never reports as newer than itself. The comparison reduces both texts to
 * number lists with version_parts and looks for the first difference.
 */
#include "services/account/version_check.h"

#include "services/account/account_settings.h"
#include "services/account/replies.h"

#include <algorithm>
#include <charconv>

namespace qk::services::account {

asio::awaitable<std::string> latest_client_version(runtime::Runtime& runtime, const ApiClient& client) {
  HttpRequest request;
  request.method = "POST";
  request.url = client.base_url + "/api/client_getsetting_latestclientversion";
  request.headers.emplace_back("Content-Type", "application/json");
  // Set before the try block, so a thrown error, another status or a member of the wrong type
  // leaves this value in place.
  std::string latest = kClientVersion;
  try {
    const HttpReply reply = co_await client.client->send_async(runtime, std::move(request));
    const ApiResponse envelope = decode_api_response(reply.body);
    if (envelope.status == 200 && envelope.data && envelope.data->is_object()) {
      auto member = envelope.data->find("latestclientversion");
      if (member != envelope.data->end() && member->is_string()) latest = member->get<std::string>();
    }
  } catch (const std::exception&) {
    // No answer or no usable answer: the program's own version.
  }
  co_return latest;
}

std::vector<std::uint32_t> version_parts(std::string_view version) {
  std::vector<std::uint32_t> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = version.find('.', start);
    std::string_view piece = version.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    std::uint32_t value = 0;
    const bool digits_only =
        !piece.empty() && std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; });
    // A dropped piece is not counted as 0, so later numbers move up: "1.x.5" gives {1, 5}.
    if (digits_only) {
      auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
      if (error == std::errc() && end == piece.data() + piece.size()) parts.push_back(value);
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool is_newer_version(const std::string& latest, const std::string& own) {
  if (latest == own) return false;
  const auto a = version_parts(latest);
  const auto b = version_parts(own);
  // "1.10.0" is newer than "1.9.5" because 10 > 9 as numbers, though not as text.
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    if (a[i] != b[i]) return a[i] > b[i];
  return false;
}

}  // namespace qk::services::account
